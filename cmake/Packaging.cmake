# The Debian package, made by `cpack -G DEB` in a build directory (see
# scripts/package.sh). It holds what the install step installs: the four
# programs in /usr/bin, the systemd user units in /usr/lib/systemd/user
# (src/callsignd), the manual pages in /usr/share/man/man1 (doc/man), and,
# from here, the README, the format documents and the examples in
# /usr/share/doc/bbs-directory, and the BBS example drovik-fbb --setup
# copies in /usr/share/bbs-directory/bbs.

set(BBS_PACKAGE_NAME bbs-directory)
set(BBS_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${BBS_PACKAGE_NAME})

install(FILES README.md dist/debian/copyright DESTINATION ${BBS_PACKAGE_DOC_DIR})
# The README links to the documents under doc/, so they keep that place.
install(FILES doc/lookup-file.md doc/reply-format.md doc/service-protocol.md
        DESTINATION ${BBS_PACKAGE_DOC_DIR}/doc)
install(DIRECTORY examples DESTINATION ${BBS_PACKAGE_DOC_DIR})
# What drovik-fbb --setup copies into FBB's server directory, where systems
# that leave out /usr/share/doc still have it: the BBS example without its
# sample requests.
install(DIRECTORY examples/bbs/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/${BBS_PACKAGE_NAME}/bbs
        PATTERN QUERYX.IN EXCLUDE)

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
