# SPDX-License-Identifier: MIT
# Only what the program uses is linked in.
#
# Each function and datum goes into a section of its own, and the linker
# drops every section that nothing refers to.  Most of a self-contained
# binary is the C and C++ libraries, of which the program calls a small part;
# their static archives are built the same way, so the linker can leave out
# what of them is never reached, and there is less to load and relocate.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

function(fragmark_drop_unused_sections target)
    set(CMAKE_REQUIRED_FLAGS "-ffunction-sections -fdata-sections")
    set(CMAKE_REQUIRED_LINK_OPTIONS LINKER:--gc-sections)
    check_cxx_source_compiles("int main() {}" FRAGMARK_HAVE_GC_SECTIONS)
    if(FRAGMARK_HAVE_GC_SECTIONS)
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
        target_link_options(${target} PRIVATE LINKER:--gc-sections)
    endif()
endfunction()
