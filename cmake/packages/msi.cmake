# SPDX-License-Identifier: MIT
# The Windows installer beside the ZIP: cpack's External generator stages the
# install and hands it to msi-package.cmake, which builds the .msi with wixl
# (Debian's msitools) from packaging/windows/fragmark.wxs.in.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../release/release-url.cmake")
find_program(WIXL_PROGRAM wixl REQUIRED)
find_program(MSIBUILD_PROGRAM msibuild REQUIRED)
find_program(MSIINFO_PROGRAM msiinfo REQUIRED)
# wixl stamps the summary with the time it runs; where SOURCE_DATE_EPOCH is
# set it runs under a clock stopped there.
find_program(FAKETIME_PROGRAM faketime REQUIRED)

list(APPEND CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/packages/msi-package.cmake")
# Windows Installer's name for the processor, and the Program Files that it
# installs into: the 64-bit one, or the 32-bit one (Program Files (x86) on
# 64-bit Windows).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_FRAGMARK_MSI_ARCHITECTURE x64)
else()
    set(CPACK_FRAGMARK_MSI_ARCHITECTURE x86)
endif()
# Fixed for ever: every version of Fragmark, for either processor, is the same
# product to Windows, so each replaces the one installed before it, the same
# version for the other processor too: a PC has one Fragmark, with one Start
# menu entry and one entry in Apps & features.
set(CPACK_FRAGMARK_MSI_UPGRADE_CODE 3F6B9D2E-5C1A-4E87-9A0D-7B42C8E1F5A3)
set(CPACK_FRAGMARK_MSI_TEMPLATE "${PROJECT_SOURCE_DIR}/packaging/windows/fragmark.wxs.in")
set(CPACK_FRAGMARK_MSI_ICON "${PROJECT_BINARY_DIR}/fragmark.ico")
set(CPACK_FRAGMARK_MSI_URL "${FRAGMARK_RELEASE_URL}")
set(CPACK_FRAGMARK_WIXL "${WIXL_PROGRAM}")
set(CPACK_FRAGMARK_MSIBUILD "${MSIBUILD_PROGRAM}")
set(CPACK_FRAGMARK_MSIINFO "${MSIINFO_PROGRAM}")
set(CPACK_FRAGMARK_FAKETIME "${FAKETIME_PROGRAM}")
