# SPDX-License-Identifier: MIT
# Run by cpack after each package is made: makes the .tar.gz again with GNU
# tar, and the ZIP with Info-ZIP's zip.
#
# CMake 3.25's archive generators record the builder's own user and group for
# every member, so the bytes depend on who builds, and files unpacked by root
# belong to a stranger.  These archives hold the same staged files under the
# same top folder, in name order: the .tar.gz with every member owned by root,
# the modes that the install gives them and the time of SOURCE_DATE_EPOCH
# where it is set; the ZIP with no owners at all, and that time as the
# local time of the presets' TZ=UTC0, which is all that a ZIP keeps.
# The archive is still in cpack's own folder, beside the staged files, until
# cpack copies it out.
include("${CMAKE_CURRENT_LIST_DIR}/reproducible-archives.cmake")

cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH staging)
cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)

if(CPACK_GENERATOR STREQUAL "TGZ")
    set(archive ${CPACK_PACKAGE_FILES})
    list(FILTER archive INCLUDE REGEX "\\.tar\\.gz$")
    fragmark_reproducible_tar_gz("${staging}" "${top}" "${archive}")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
    set(archive ${CPACK_PACKAGE_FILES})
    list(FILTER archive INCLUDE REGEX "\\.zip$")
    fragmark_reproducible_zip("${staging}" "${top}" "${archive}")
endif()
