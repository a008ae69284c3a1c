# SPDX-License-Identifier: MIT
# Binary packages from an installed build: `cpack` in the build folder makes a
# .deb and a .tar.gz, an .rpm and an Arch package where those distributions
# ship the architecture, or a .zip for Windows, each named for the
# architecture that the build targets.  Every member of them belongs to root.  What is
# particular to one format is in that format's file beside this one.
include_guard(GLOBAL)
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
set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/packages/archives-owned-by-root.cmake")
if(FRAGMARK_REPRODUCIBLE)
    set(CPACK_FRAGMARK_SOURCE_DATE_EPOCH "${FRAGMARK_SOURCE_DATE_EPOCH}")
endif()
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/packages/release-date.cmake")
    include(cmake/packages/msi.cmake)
    # The program signed, where a certificate is given, before it is packed.
    set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/release/sign-staged-programs.cmake")
else()
    set(CPACK_GENERATOR DEB TGZ)
    # Only the .deb installs the `debian` component too.
    set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/packages/cpack-per-generator.cmake")
    set(CPACK_FRAGMARK_BUILD_DIR "${PROJECT_BINARY_DIR}")
    string(TOLOWER "${CMAKE_SYSTEM_NAME}" system_name)
    set(CPACK_PACKAGE_FILE_NAME
        "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${system_name}-${CMAKE_SYSTEM_PROCESSOR}"
    )
    # Which also names the folder where cpack stages the packages: every
    # architecture's packages land in one folder, and can be made at once.
    set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
    # The .rpm and the Arch package take the programs from games to bin.
    set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/packages/programs-in-bin.cmake")
endif()
set(CPACK_STRIP_FILES ON)
# Directories that the packages create get these modes whatever the umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
)

include(cmake/packages/deb.cmake)
if(NOT WIN32)
    include(cmake/packages/rpm.cmake)
    include(cmake/packages/arch/arch.cmake)
endif()

include(CPack)
