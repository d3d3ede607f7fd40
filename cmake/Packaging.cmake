# The Debian package, made by `cpack -G DEB` in a build directory (see
# scripts/package.sh). It holds what the install step installs: the four
# programs in /usr/bin, the systemd units in /usr/lib/systemd/system and
# /usr/lib/systemd/user with the service's user in /usr/lib/sysusers.d and
# its database directory in /usr/lib/tmpfiles.d (src/callsignd), the manual
# pages in /usr/share/man (doc/man), and, from here, the README, the format
# documents, the changelog, the copyright file and the examples in
# /usr/share/doc/bbs-directory, and the BBS example drovik-fbb --setup
# copies in /usr/share/bbs-directory/bbs.

set(BBS_PACKAGE_NAME bbs-directory)
set(BBS_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${BBS_PACKAGE_NAME})
# The Debian revision: the package's own changes to an upstream release.
set(BBS_DEBIAN_REVISION 2)

# The format documents stand beside the README in the package (a doc/
# folder inside /usr/share/doc would repeat its name), so the README's links
# to them lose their doc/ there.
file(READ README.md BBS_README)
string(REPLACE "](doc/" "](" BBS_README "${BBS_README}")
file(WRITE ${PROJECT_BINARY_DIR}/package/README.md "${BBS_README}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
install(FILES ${PROJECT_BINARY_DIR}/package/README.md dist/debian/copyright
              doc/lookup-file.md doc/reply-format.md doc/service-protocol.md
        DESTINATION ${BBS_PACKAGE_DOC_DIR})
install(DIRECTORY examples DESTINATION ${BBS_PACKAGE_DOC_DIR})
install(FILES dist/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ${BBS_PACKAGE_NAME})

# dist/debian/changelog, in Debian's changelog form, holds an entry for
# each version of the package; its first entry must be this one.
set(BBS_CHANGELOG ${PROJECT_SOURCE_DIR}/dist/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${BBS_CHANGELOG})
file(STRINGS ${BBS_CHANGELOG} BBS_CHANGELOG_FIRST LIMIT_COUNT 1)
set(BBS_PACKAGE_FULL_VERSION ${PROJECT_VERSION}${BBS_RELEASE_LETTER}-${BBS_DEBIAN_REVISION})
if(NOT BBS_CHANGELOG_FIRST MATCHES "^${BBS_PACKAGE_NAME} \\(${BBS_PACKAGE_FULL_VERSION}\\) ")
  message(FATAL_ERROR "dist/debian/changelog begins with '${BBS_CHANGELOG_FIRST}', "
                      "not with an entry for ${BBS_PACKAGE_FULL_VERSION}")
endif()
# gzip -n: no name or time stamp inside, so the same changelog gives the
# same bytes.
execute_process(COMMAND gzip -9n -c ${BBS_CHANGELOG}
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz
                RESULT_VARIABLE BBS_GZIP_STATUS)
if(NOT BBS_GZIP_STATUS EQUAL 0)
  message(FATAL_ERROR "gzip could not compress dist/debian/changelog")
endif()
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.Debian.gz DESTINATION ${BBS_PACKAGE_DOC_DIR})
# What drovik-fbb --setup copies into FBB's server directory, where systems
# that leave out /usr/share/doc still have it: the BBS example without its
# sample requests.
install(DIRECTORY examples/bbs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${BBS_PACKAGE_NAME}/bbs
        PATTERN QUERYX.IN EXCLUDE)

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
set(CPACK_DEBIAN_PACKAGE_RELEASE ${BBS_DEBIAN_REVISION})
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
# The maintainer scripts make the service's user with adduser where
# systemd-sysusers is missing (deb-systemd-invoke, which stops its units,
# is essential).
set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
# The update downloads the public files over https.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS fbb)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/StripComment.cmake)
# The control files with the permissions Debian gives them (0644).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The maintainer scripts: the machine service's user, group and database
# directory at install, its state gone on a purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/dist/debian/postinst ${PROJECT_SOURCE_DIR}/dist/debian/prerm
    ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
include(CPack)
