# SPDX-License-Identifier: MIT
# Read by cpack before each generator: what it installs.  Every package holds
# the default install; the .deb also the `debian` component, its lintian
# overrides, which are Debian's alone, and the .tar.gz the `tarball`
# component, the README of whoever unpacks it.  The Arch package's files are
# staged under /usr, as the .deb's and the .rpm's are.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_FRAGMARK_BUILD_DIR};fragmark;ALL;/")
if(CPACK_GENERATOR STREQUAL "DEB")
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_FRAGMARK_BUILD_DIR};fragmark;debian;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_FRAGMARK_BUILD_DIR};fragmark;tarball;/")
endif()
if(CPACK_GENERATOR STREQUAL "External")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # One staged tree of the default install, not a tree per component.
    set(CPACK_MONOLITHIC_INSTALL ON)
endif()
