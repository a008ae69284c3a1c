# SPDX-License-Identifier: MIT
# Binary packages from an installed build: `cpack` in the build folder makes a
# .deb and a .tar.gz, or a .zip for Windows.
set(CPACK_PACKAGE_NAME fragmark)
set(CPACK_PACKAGE_VENDOR Orvald)
set(CPACK_PACKAGE_CONTACT "Orvald <orvald@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Fragmark asks for the frags scored in each of the last three games, prints the\n"
    "average kills per game and shows a fixed ranking chart to read a rank from."
)
set(CPACK_RESOURCE_FILE_README "${PROJECT_SOURCE_DIR}/README.md")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Works out the shared libraries a dynamically linked build needs; a static
# build needs none.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
