# SPDX-License-Identifier: MIT
# A self-contained binary needs no C++ runtime installed beside it.
#
# On Linux a static position-independent executable also starts as cheaply as
# a process can: the dynamic loader has nothing to load or relocate before
# main, and the binary runs on any Linux of its architecture.  Packagers who
# want the shared runtime switch it off.  On Windows the console program is
# copied around on its own, so it always carries its runtime.
include(CheckCXXSourceCompiles)

option(FRAGMARK_STATIC_PIE "Link optimised Linux builds as a self-contained static PIE" ON)

function(fragmark_link_self_contained target)
    if(MINGW)
        target_link_options(${target} PRIVATE -static)
        return()
    endif()
    if(NOT FRAGMARK_STATIC_PIE)
        return()
    endif()
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles(
        "#include <iostream>\nint main() { std::cout << 1; }" FRAGMARK_HAVE_STATIC_PIE
    )
    if(FRAGMARK_HAVE_STATIC_PIE)
        # Given as a link item, the flag comes after the -pie that
        # POSITION_INDEPENDENT_CODE adds, and the last of the two wins.
        target_link_libraries(
            ${target} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-static-pie>"
        )
        fragmark_pack_relative_relocations(${target})
    else()
        message(STATUS "The toolchain cannot link a static PIE: ${target} links dynamically")
    endif()
endfunction()

# Before main a static PIE relocates itself, one 24-byte table entry per pointer.
# Packed relative relocations (DT_RELR) describe the same pointers in a few words
# of bitmaps, and the walk over them costs about a third less.  An ld without
# them only warns that it ignores the option, and a C library older than glibc
# 2.36 would not apply them at all, so both are probed.
function(fragmark_pack_relative_relocations target)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
    check_cxx_source_compiles(
        [[
#include <iostream>
#if defined(__GLIBC__) && (__GLIBC__ < 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ < 36))
#error "this C library does not apply packed relative relocations in a static PIE"
#endif
int main() { std::cout << 1; }
]]
        FRAGMARK_HAVE_PACKED_RELATIVE_RELOCATIONS
        FAIL_REGEX "pack-relative-relocs ignored"
    )
    if(FRAGMARK_HAVE_PACKED_RELATIVE_RELOCATIONS)
        target_link_options(
            ${target} PRIVATE
            "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:LINKER:-z,pack-relative-relocs>"
        )
        set_target_properties(
            ${target} PROPERTIES
            FRAGMARK_PACKED_RELOCATIONS "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>"
        )
    endif()
endfunction()
