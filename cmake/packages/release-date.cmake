# SPDX-License-Identifier: MIT
# Read by cpack before each generator: in a reproducible build, the release
# date of NEWS as SOURCE_DATE_EPOCH, the time of every file that the
# generator, its tools and the scripts around it write into a package.
if(DEFINED CPACK_FRAGMARK_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_FRAGMARK_SOURCE_DATE_EPOCH}")
endif()
