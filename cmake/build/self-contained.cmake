# SPDX-License-Identifier: MIT
# A self-contained binary needs no C++ runtime installed beside it.
#
# On Linux a static position-independent executable also starts as cheaply as
# a process can: the dynamic loader has nothing to load or relocate before
# main, and the binary runs on any Linux of its architecture.  Where the C
# library has no start file for a static PIE (Debian 12's armhf one has no
# rcrt1.o), a plain static executable is just as self-contained, at a fixed
# address.  Packagers who want the shared runtime switch it off.  On Windows
# the console program is copied around on its own, so it always carries its
# runtime.
#
# The target's FRAGMARK_LINKAGE says what its link gives, static-pie, static
# or dynamic, for the tests to read back; FRAGMARK_OPTIMISED_LINKAGE, what
# the optimised builds' gives, where that is self-contained.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

option(FRAGMARK_STATIC_PIE
    "Link optimised Linux builds self-contained: a static PIE, or static where the toolchain has no static PIE" ON
)

function(fragmark_link_self_contained target)
    if(MINGW)
        target_link_options(${target} PRIVATE -static)
        return()
    endif()
    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    if(NOT FRAGMARK_STATIC_PIE)
        set_target_properties(${target} PROPERTIES FRAGMARK_LINKAGE dynamic)
        return()
    endif()
    # A program that needs the C++ runtime, as fragmark does.
    set(program "#include <iostream>\nint main() { std::cout << 1; }")
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
    check_cxx_source_compiles("${program}" FRAGMARK_HAVE_STATIC_PIE)
    if(FRAGMARK_HAVE_STATIC_PIE)
        set(linkage static-pie)
    else()
        set(CMAKE_REQUIRED_LINK_OPTIONS -static)
        check_cxx_source_compiles("${program}" FRAGMARK_HAVE_STATIC)
        if(FRAGMARK_HAVE_STATIC)
            set(linkage static)
            message(STATUS "The toolchain cannot link a static PIE: ${target} is a static executable")
        else()
            message(STATUS "The toolchain cannot link a static binary: ${target} links dynamically")
            set_target_properties(${target} PROPERTIES FRAGMARK_LINKAGE dynamic)
            return()
        endif()
    endif()
    # Given as a link item, the flag comes after the -pie that
    # POSITION_INDEPENDENT_CODE adds, and the last of the two wins.
    target_link_libraries(${target} PRIVATE "$<${optimised}:-${linkage}>")
    set_target_properties(
        ${target} PROPERTIES
        FRAGMARK_OPTIMISED_LINKAGE ${linkage}
        FRAGMARK_LINKAGE "$<IF:${optimised},${linkage},dynamic>"
    )
    if(linkage STREQUAL "static-pie")
        fragmark_pack_relative_relocations(${target})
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
