# `cpack -G DEB` in a build tree makes a Debian package of what `cmake --install` installs. Its
# dependencies are the shared libraries the programs link, as dpkg-shlibdeps finds them: runtime
# packages only, never the headers or the tools of the build.
set(CPACK_PACKAGE_NAME tactory)
set(CPACK_PACKAGE_VENDOR "Tactory")
set(CPACK_PACKAGE_CONTACT "Tactory developers <tactory-developers@users.noreply.localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lets an AI coding agent operate the desktop's apps (an MCP server)")
set(CPACK_PACKAGE_DESCRIPTION "Tactory is a stdio MCP server and command line that reads the
accessibility tree and the windows of a user's desktop apps and acts on them
in the background.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The desktop's accessibility bus; a desktop normally has it already.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core")

# What a Debian package carries beside the programs: the manual pages and the changelog gzipped
# (gzip -9n: no name or time stamp, so the same sources make the same files), the copyright, the
# guides of docs/ and the bash completion.
set(TACTORY_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TACTORY_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(TACTORY_VERSION ${PROJECT_VERSION})
set(TACTORY_GZIPPED)
foreach(page tactory.1 corvane-cu-permission-panel.1)
  configure_file(${TACTORY_PACKAGING_DIR}/man/${page} ${TACTORY_PACKAGING_OUT}/${page} @ONLY)
  list(APPEND TACTORY_GZIPPED ${page})
endforeach()
configure_file(${TACTORY_PACKAGING_DIR}/changelog.in ${TACTORY_PACKAGING_OUT}/changelog @ONLY)
list(APPEND TACTORY_GZIPPED changelog)
set(TACTORY_GZIPPED_OUTPUTS)
foreach(file ${TACTORY_GZIPPED})
  add_custom_command(OUTPUT ${TACTORY_PACKAGING_OUT}/${file}.gz
    COMMAND gzip -9n -c ${TACTORY_PACKAGING_OUT}/${file} > ${TACTORY_PACKAGING_OUT}/${file}.gz
    DEPENDS ${TACTORY_PACKAGING_OUT}/${file} VERBATIM)
  list(APPEND TACTORY_GZIPPED_OUTPUTS ${TACTORY_PACKAGING_OUT}/${file}.gz)
endforeach()
add_custom_target(tactory_packaging_files ALL DEPENDS ${TACTORY_GZIPPED_OUTPUTS})

install(FILES ${TACTORY_PACKAGING_OUT}/tactory.1.gz ${TACTORY_PACKAGING_OUT}/corvane-cu-permission-panel.1.gz
  DESTINATION share/man/man1)
install(FILES ${TACTORY_PACKAGING_OUT}/changelog.gz ${TACTORY_PACKAGING_DIR}/copyright DESTINATION share/doc/tactory)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/tactory)
file(GLOB TACTORY_GUIDES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${TACTORY_GUIDES} DESTINATION share/doc/tactory/docs)
install(FILES ${TACTORY_PACKAGING_DIR}/completion/tactory DESTINATION share/bash-completion/completions)

include(CPack)
