# Run by CPack on the staged files before each package is made: a .deb gets
# what Debian's own packages have: the manual page and the README compressed,
# the license as share/doc/<package>/copyright.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(Root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${Root}/share/man/man1/quovane.1")
  message(FATAL_ERROR "No manual page under ${Root}")
endif()
execute_process(COMMAND gzip -9n "${Root}/share/man/man1/quovane.1" "${Root}/share/doc/quovane/README.md"
  COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${Root}/share/doc/quovane/LICENSE" "${Root}/share/doc/quovane/copyright")
