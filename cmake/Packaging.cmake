# `cpack -G DEB` in a build tree makes a Debian package of what `cmake --install` installs. Its
# dependencies are the shared libraries the programs link, as dpkg-shlibdeps finds them: runtime
# packages only, never the headers or the tools of the build.
set(CPACK_PACKAGE_NAME tactory)
set(CPACK_PACKAGE_VENDOR "Tactory")
set(CPACK_PACKAGE_CONTACT "Tactory developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lets an AI coding agent operate the desktop's apps (an MCP server)")
set(CPACK_PACKAGE_DESCRIPTION "Tactory is a stdio MCP server and command line that reads the accessibility \
tree and the windows of a user's desktop apps and acts on them in the background.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop's accessibility bus; a desktop normally has it already.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core")
include(CPack)
