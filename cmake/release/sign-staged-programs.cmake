# SPDX-License-Identifier: MIT
# Run by cpack before each Windows package is made: signs every program that
# it staged (see windows-signing.cmake), where a certificate is given.
include("${CMAKE_CURRENT_LIST_DIR}/windows-signing.cmake")

file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*.exe")
foreach(program IN LISTS programs)
    fragmark_sign_windows("${program}" "Fragmark" "${CPACK_FRAGMARK_MSI_URL}")
endforeach()
