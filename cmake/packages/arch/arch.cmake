# SPDX-License-Identifier: MIT
# The Arch package, .pkg.tar.zst, for Arch Linux, Manjaro and the systems
# built on them, Arch Linux ARM and Arch Linux RISC-V: makepkg packages the
# staged install from the project's own PKGBUILD (makepkg.cmake), the
# programs in /usr/bin and the licence in /usr/share/licenses/fragmark, as
# Arch places them.  Made only for the architectures that those ship.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../architecture-names.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../deb.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../../release/release-url.cmake")
fragmark_architecture_name(arch "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" FRAGMARK_ARCH_ARCHITECTURE)
if(NOT FRAGMARK_ARCH_ARCHITECTURE)
    return()
endif()
# CPack's External generator stages the install and hands it to a script.
list(APPEND CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/packages/arch/makepkg.cmake")
set(CPACK_FRAGMARK_ARCH_ARCHITECTURE ${FRAGMARK_ARCH_ARCHITECTURE})
set(CPACK_FRAGMARK_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_FRAGMARK_VERSION "${PROJECT_VERSION}")
set(CPACK_FRAGMARK_URL "${FRAGMARK_RELEASE_URL}")
