# SPDX-License-Identifier: MIT
# Archives whose bytes depend on the files in them alone: not on who makes
# them, where, when, in which time zone or under which umask.  Where
# SOURCE_DATE_EPOCH is set, every member carries that time.
include_guard(GLOBAL)

# `top`, a folder in `directory`, as the .tar.gz `archive`: members in name
# order, owned by root, with the modes that an install gives.
function(fragmark_reproducible_tar_gz directory top archive)
    find_program(TAR_PROGRAM tar REQUIRED)
    find_program(GZIP_PROGRAM gzip REQUIRED)
    set(times)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(times --mtime=@$ENV{SOURCE_DATE_EPOCH})
    endif()
    execute_process(
        COMMAND "${TAR_PROGRAM}" --create --format=gnu --sort=name
                --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX ${times}
                --directory "${directory}" "${top}"
        # Without the archive's name or a time stamp in the gzip header.
        COMMAND "${GZIP_PROGRAM}" -9n
        OUTPUT_FILE "${archive}"
        COMMAND_ERROR_IS_FATAL ANY
    )
endfunction()

# The files under `top`, a folder in `directory`, as the ZIP `archive`, in
# name order, with no owners.  A ZIP keeps local times, so the result also
# depends on TZ, which the presets set to UTC0.
function(fragmark_reproducible_zip directory top archive)
    find_program(ZIP_PROGRAM zip REQUIRED)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${directory}" "${directory}/${top}/*")
    list(SORT files)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        execute_process(
            COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${files}
            WORKING_DIRECTORY "${directory}"
            COMMAND_ERROR_IS_FATAL ANY
        )
    endif()
    file(REMOVE "${archive}")
    # -X leaves out the extra fields of owners and Unix times, -D the folders'
    # own entries, as CPack's ZIP has none.
    execute_process(
        COMMAND "${ZIP_PROGRAM}" --quiet -X -D "${archive}" ${files}
        WORKING_DIRECTORY "${directory}"
        COMMAND_ERROR_IS_FATAL ANY
    )
endfunction()
