# SPDX-License-Identifier: MIT
# Where the release files are published, as players' package managers reach
# them: every file that names a download, a repository or the project's home
# takes it from here.  The dist passes it on to each of its builds.  The
# environment's FRAGMARK_RELEASE_URL, where set, is taken over the cache's, so
# that the address can stand in the same command as the signing key.
include_guard(GLOBAL)
set(FRAGMARK_EXAMPLE_RELEASE_URL "https://example.org/fragmark")
set(FRAGMARK_RELEASE_URL "${FRAGMARK_EXAMPLE_RELEASE_URL}" CACHE STRING
    "The address under which the release files are published"
)
if(DEFINED ENV{FRAGMARK_RELEASE_URL})
    set(FRAGMARK_RELEASE_URL "$ENV{FRAGMARK_RELEASE_URL}" CACHE STRING
        "The address under which the release files are published" FORCE
    )
endif()
# Every file appends a path to it: a final / would make each a //.
set(_fragmark_given_url "${FRAGMARK_RELEASE_URL}")
string(REGEX REPLACE "/+$" "" FRAGMARK_RELEASE_URL "${FRAGMARK_RELEASE_URL}")
if(NOT FRAGMARK_RELEASE_URL MATCHES "^https?://[^/?#]+(/[^?#]*)?$")
    message(FATAL_ERROR "FRAGMARK_RELEASE_URL is \"${_fragmark_given_url}\", which is no http or https "
                        "address of a folder: give one, such as https://downloads.example.net/fragmark")
endif()
