# SPDX-License-Identifier: MIT
# Binary packages from an installed build: `cpack` in the build folder makes a
# .deb and a .tar.gz, or a .zip for Windows, each named for the architecture
# that the build targets.  Every member of them belongs to root.
set(CPACK_PACKAGE_NAME fragmark)
set(CPACK_PACKAGE_VENDOR Orvald)
set(CPACK_PACKAGE_CONTACT "${FRAGMARK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Fragmark asks for the frags scored in each of the last three games, prints the\n"
    "average kills per game and shows a fixed ranking chart to read a rank from."
)
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
# CPack's own archives record whoever built them as the owner of every
# member; this script makes them again from the same files.
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/archives-owned-by-root.cmake")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB TGZ)
    # Only the .deb installs the `debian` component too.
    set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack-per-generator.cmake")
    set(CPACK_FRAGMARK_BUILD_DIR "${PROJECT_BINARY_DIR}")
    string(TOLOWER "${CMAKE_SYSTEM_NAME}" system_name)
    set(CPACK_PACKAGE_FILE_NAME
        "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${system_name}-${CMAKE_SYSTEM_PROCESSOR}"
    )
endif()
set(CPACK_STRIP_FILES ON)
# Directories that the packages create get these modes whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The architecture that the binary is built for, which a cross build's host
# dpkg would not report.
set(debian_architectures x86_64 amd64 AMD64 amd64 aarch64 arm64 ARM64 arm64 armv7 armhf)
list(FIND debian_architectures "${CMAKE_SYSTEM_PROCESSOR}" index)
if(index GREATER_EQUAL 0)
    math(EXPR index "${index} + 1")
    list(GET debian_architectures ${index} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
endif()
# Works out the shared libraries a dynamically linked build needs; a static
# build needs none.  The host's dpkg-shlibdeps cannot read a foreign binary.
if(NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
