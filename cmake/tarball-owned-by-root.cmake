# SPDX-License-Identifier: MIT
# Run by cpack after each package is made: makes the .tar.gz again with GNU tar.
#
# CMake 3.25's archive generators record the builder's own user and group for
# every member, so the bytes depend on who builds, and the files unpacked by
# root belong to a stranger.  This archive holds the same staged files under
# the same top folder, every member owned by root, in name order, with the
# modes that the install gives them and the time of SOURCE_DATE_EPOCH where
# it is set.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
    return()
endif()
find_program(TAR_PROGRAM tar REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)

# The archive is still in cpack's own folder, beside the staged files,
# before cpack copies it out.
list(FILTER CPACK_PACKAGE_FILES INCLUDE REGEX "\\.tar\\.gz$")
cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH staging)
cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)
set(times)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(times --mtime=@$ENV{SOURCE_DATE_EPOCH})
endif()
execute_process(
    COMMAND "${TAR_PROGRAM}" --create --format=gnu --sort=name
            --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX ${times}
            --directory "${staging}" "${top}"
    # Without the archive's name or a time stamp in the gzip header.
    COMMAND "${GZIP_PROGRAM}" -9n
    OUTPUT_FILE "${CPACK_PACKAGE_FILES}"
    COMMAND_ERROR_IS_FATAL ANY
)
