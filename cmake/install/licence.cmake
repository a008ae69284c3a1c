# SPDX-License-Identifier: MIT
# The licence and its copyright line, as LICENSE gives them, for whatever
# repeats them: Debian's copyright file, the program's Windows details.
include_guard(GLOBAL)
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" fragmark_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" fragmark_copyright_line "${fragmark_licence}")
# Who holds it, and since when, without the word "Copyright".
set(fragmark_copyright "${CMAKE_MATCH_1}")
# The terms: everything below the copyright line and the blank line after it.
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" fragmark_licence_terms "${fragmark_licence}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
