# The Debian package, made by `cpack -G DEB` in a build directory (see
# scripts/package.sh). It holds what the install step installs: the four
# programs in /usr/bin, the systemd user units in /usr/lib/systemd/user
# (src/callsignd), the manual pages in /usr/share/man/man1 (doc/man), and,
# from here, the README, the format documents and the examples in
# /usr/share/doc/bbs-directory.

set(BBS_PACKAGE_NAME bbs-directory)
set(BBS_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${BBS_PACKAGE_NAME})

install(FILES README.md dist/debian/copyright DESTINATION ${BBS_PACKAGE_DOC_DIR})
# The README links to the documents under doc/, so they keep that place.
install(FILES doc/lookup-file.md doc/reply-format.md doc/service-protocol.md
        DESTINATION ${BBS_PACKAGE_DOC_DIR}/doc)
install(DIRECTORY examples DESTINATION ${BBS_PACKAGE_DOC_DIR})

# The weekly rebuild of the lookup file from FBB's white pages: system
# units in /usr/lib/systemd/system, the service's ExecStart naming
# drovik-fbb under the prefix the install step is given (the build's copy,
# for the unit check, names the built program).
set(DROVIK_FBB_PROGRAM $<TARGET_FILE:drovik-fbb>)
configure_file(dist/systemd/system/drovik-fbb-rebuild.service.in
               ${PROJECT_BINARY_DIR}/dist/systemd/system/drovik-fbb-rebuild.service.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/dist/systemd/system/drovik-fbb-rebuild.service
     INPUT ${PROJECT_BINARY_DIR}/dist/systemd/system/drovik-fbb-rebuild.service.in)
configure_file(dist/systemd/system/drovik-fbb-rebuild.timer
               ${PROJECT_BINARY_DIR}/dist/systemd/system/drovik-fbb-rebuild.timer COPYONLY)
install(CODE "
  set(DROVIK_FBB_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/drovik-fbb\")
  configure_file(\"${PROJECT_SOURCE_DIR}/dist/systemd/system/drovik-fbb-rebuild.service.in\"
                 \"${PROJECT_BINARY_DIR}/installed/drovik-fbb-rebuild.service\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/installed/drovik-fbb-rebuild.service
              dist/systemd/system/drovik-fbb-rebuild.timer
        DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${BBS_PACKAGE_NAME})
# 2.13 and the release letter: 2.13A, which Debian orders after 2.13 and
# before 2.13B and 2.14.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}${BBS_RELEASE_LETTER})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "bbs-directory maintainers <maintainers@bbs-directory.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "yellow pages directory service for a packet radio BBS")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Answers the directory requests the users of an amateur-radio packet BBS\n"
  "send as ordinary BBS messages (by call sign, city, state or postal code)\n"
  "with the matching stations and their home BBS.\n"
  "drovik is the request server the BBS runs on the exported messages;\n"
  "drovik-fbb runs it as a server program of the FBB BBS; corvane builds\n"
  "its lookup file from the BBS's hierarchical address file; callsignd is\n"
  "the callsign database service, filled from the public licence files,\n"
  "that gives the greetings' names and the builder's place data.")
# dpkg-shlibdeps (package dpkg-dev, with file) finds the libraries the
# programs are linked with: libc, libstdc++, SQLite, libzip.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS fbb)
set(CPACK_STRIP_FILES ON)
# The control files with the permissions Debian gives them (0644).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
