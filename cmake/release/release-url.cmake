# SPDX-License-Identifier: MIT
# Where the release files are published, as players' package managers reach
# them: every file that names a download, a repository or the project's home
# takes it from here.  The dist passes it on to each of its builds.
set(FRAGMARK_RELEASE_URL "https://example.org/fragmark" CACHE STRING
    "The address under which the release files are published, without a final /"
)
