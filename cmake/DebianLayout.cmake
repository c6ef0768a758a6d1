# Run by CPack on the staged files before each package is made: a .deb gets
# what Debian's policy asks of a package: the manual page, the README and a
# changelog of the package's version compressed with gzip -9n, the license as
# share/doc/<package>/copyright, and the one lintian override that applies.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(Root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(Doc "${Root}/share/doc/${CPACK_PACKAGE_NAME}")
if(NOT EXISTS "${Root}/share/man/man1/quovane.1")
  message(FATAL_ERROR "No manual page under ${Root}")
endif()

# The changelog's one entry is this version. Its date is the packaging time,
# or SOURCE_DATE_EPOCH's for a reproducible package; the C locale's names.
string(TIMESTAMP Date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${Doc}/changelog.Debian"
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}, packaged from the project's own build.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${Date}
")

# The package is not uploaded to Debian, so its first version has no bug
# (a request to package it) to close.
file(WRITE "${Root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
"# Not uploaded to Debian: there is no request to package it, so no bug to close.
${CPACK_PACKAGE_NAME}: initial-upload-closes-no-bugs [usr/share/doc/${CPACK_PACKAGE_NAME}/changelog.Debian.gz:1]
")

execute_process(COMMAND gzip -9n "${Root}/share/man/man1/quovane.1" "${Doc}/README.md" "${Doc}/changelog.Debian"
  COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${Doc}/LICENSE" "${Doc}/copyright")
