# Packages, from the same build: cpack in the build directory makes a .tar.gz
# and a .deb on Linux, a ZIP from the windows-i686 preset.

# Who answers for the packages: the .deb's Maintainer and the signature of its
# changelog. A packager sets their own.
set(QUOVANE_MAINTAINER "The Quovane developers <quovane@example.org>" CACHE STRING
  "Who answers for the packages, as: Name <address>")
if(NOT QUOVANE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+\\.[^<>@ .]+>$")
  message(FATAL_ERROR "QUOVANE_MAINTAINER must read Name <address>, not \"${QUOVANE_MAINTAINER}\"")
endif()

set(CPACK_PACKAGE_NAME quovane)
set(CPACK_PACKAGE_VENDOR "The Quovane developers")
set(CPACK_PACKAGE_CONTACT "${QUOVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION
  "Quovane deletes the properties ExplicitLeft, ExplicitTop, ExplicitWidth and
ExplicitHeight (and, when asked, further ones) from text and binary form
files, keeps a backup of each file it changes and touches nothing else. A
check mode and a commit hook refuse forms that still hold such properties.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME quovane-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME quovane-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUOVANE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS git)
  # The layout Debian's policy asks for is made on the staged files.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/DebianLayout.cmake)
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/")
include(CPack)
