# SPDX-License-Identifier: MIT
# Run as a script (cmake -P): the source tarball OUTPUT_DIR/RELEASE.tar.gz,
# exactly what git tracks at the commit checked out in SOURCE, under RELEASE/,
# and the tarball unpacked again in OUTPUT_DIR/RELEASE, to build from.
#
# git archive takes the files, which GNU tar puts in a tarball again: git
# 2.39 can give them no time but the commit's, and modes from its tar.umask.
include("${CMAKE_CURRENT_LIST_DIR}/../packages/reproducible-archives.cmake")

execute_process(
    COMMAND "${GIT}" -C "${SOURCE}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes
    COMMAND_ERROR_IS_FATAL ANY
)
if(NOT changes STREQUAL "")
    message(WARNING "These changes are not committed, so the release files leave them out:\n${changes}")
endif()

set(tarball "${OUTPUT_DIR}/${RELEASE}.tar.gz")
set(unpacked "${OUTPUT_DIR}/${RELEASE}")
set(staging "${OUTPUT_DIR}/git-archive")
file(REMOVE_RECURSE "${staging}" "${unpacked}")
file(REMOVE "${tarball}")
file(MAKE_DIRECTORY "${staging}")
execute_process(
    COMMAND "${GIT}" -C "${SOURCE}" archive --format=tar "--prefix=${RELEASE}/"
            "--output=${staging}/${RELEASE}.tar" HEAD
    COMMAND_ERROR_IS_FATAL ANY
)
file(ARCHIVE_EXTRACT INPUT "${staging}/${RELEASE}.tar" DESTINATION "${staging}")
fragmark_reproducible_tar_gz("${staging}" "${RELEASE}" "${tarball}")
file(REMOVE_RECURSE "${staging}")
file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${OUTPUT_DIR}")
