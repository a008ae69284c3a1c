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
cmake_path(GET CPACK_TEMPORARY_DIRECTORY PARENT_PATH staging)
cmake_path(GET CPACK_TEMPORARY_DIRECTORY FILENAME top)

if(CPACK_GENERATOR STREQUAL "TGZ")
    find_program(TAR_PROGRAM tar REQUIRED)
    find_program(GZIP_PROGRAM gzip REQUIRED)
    set(archive ${CPACK_PACKAGE_FILES})
    list(FILTER archive INCLUDE REGEX "\\.tar\\.gz$")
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
        OUTPUT_FILE "${archive}"
        COMMAND_ERROR_IS_FATAL ANY
    )
elseif(CPACK_GENERATOR STREQUAL "ZIP")
    find_program(ZIP_PROGRAM zip REQUIRED)
    set(archive ${CPACK_PACKAGE_FILES})
    list(FILTER archive INCLUDE REGEX "\\.zip$")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${staging}" "${staging}/${top}/*")
    list(SORT files)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        execute_process(
            COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${files}
            WORKING_DIRECTORY "${staging}"
            COMMAND_ERROR_IS_FATAL ANY
        )
    endif()
    file(REMOVE "${archive}")
    # -X leaves out the extra fields of owners and Unix times, -D the folders'
    # own entries, as CPack's ZIP has none.
    execute_process(
        COMMAND "${ZIP_PROGRAM}" --quiet -X -D "${archive}" ${files}
        WORKING_DIRECTORY "${staging}"
        COMMAND_ERROR_IS_FATAL ANY
    )
endif()
