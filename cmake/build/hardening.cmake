# SPDX-License-Identifier: MIT
# The hardening that distributions give their binaries, for any target that
# asks for it: fragmark reads whatever a person types, so it gets all of it.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
include(CheckCXXSourceCompiles)

check_pie_supported(LANGUAGES CXX)

# A distribution's own choice of _FORTIFY_SOURCE, in its compile flags or
# built into its compiler, stands; otherwise level 3 where the compiler and C
# library have it, and 2 where they do not.  Compilers define it, if at all,
# only when optimising.
set(CMAKE_REQUIRED_FLAGS -O2)
check_cxx_source_compiles(
    "#ifndef _FORTIFY_SOURCE\n#error\n#endif\nint main() {}" FRAGMARK_FLAGS_SET_FORTIFY_SOURCE
)
set(CMAKE_REQUIRED_FLAGS "-O2 -D_FORTIFY_SOURCE=3")
check_cxx_source_compiles(
    "#include <cstdio>\n#if !(__USE_FORTIFY_LEVEL >= 3 || __MINGW_FORTIFY_LEVEL >= 3)\n#error\n#endif\nint main() {}"
    FRAGMARK_HAVE_FORTIFY_3
)
unset(CMAKE_REQUIRED_FLAGS)
if(FRAGMARK_FLAGS_SET_FORTIFY_SOURCE)
    set(fragmark_fortify_level "")
elseif(FRAGMARK_HAVE_FORTIFY_3)
    set(fragmark_fortify_level 3)
else()
    set(fragmark_fortify_level 2)
endif()

function(fragmark_harden target)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # At link time too, where the compiler adds the runtime the checks call
    # (libssp on MinGW).
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    target_link_options(${target} PRIVATE -fstack-protector-strong)
    # Fortification needs the optimiser, and would clash with the sanitizers.
    if(fragmark_fortify_level)
        target_compile_definitions(
            ${target} PRIVATE
            "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=${fragmark_fortify_level}>"
        )
    endif()
    # Where the compiler takes them.  The last keeps the options in the binary
    # itself, so that a test can read them back; a Windows binary has no
    # section for them, and MinGW notes so on every compile.
    set(optional_flags -fstack-clash-protection -fcf-protection)
    if(NOT WIN32)
        list(APPEND optional_flags -frecord-gcc-switches)
    endif()
    foreach(flag IN LISTS optional_flags)
        string(MAKE_C_IDENTIFIER "have${flag}" have_flag)
        check_cxx_compiler_flag(${flag} ${have_flag})
        if(${have_flag})
            target_compile_options(${target} PRIVATE ${flag})
        endif()
    endforeach()
    if(WIN32)
        # Address-space randomisation and no execution of data.
        target_link_options(${target} PRIVATE LINKER:--dynamicbase LINKER:--nxcompat)
        if(CMAKE_SIZEOF_VOID_P EQUAL 8)
            # Randomisation over the whole 64-bit address space, which a
            # 32-bit program does not have (its linker refuses the option).
            target_link_options(${target} PRIVATE LINKER:--high-entropy-va)
        else()
            # In place of SafeSEH's table of the handlers that may run, which
            # GNU ld cannot write: no structured exception handler in the
            # program may run at all.  It has none; its C++ exceptions unwind
            # with DWARF tables, not SEH, and 64-bit Windows keeps its
            # handlers in tables of their own.
            target_link_options(${target} PRIVATE LINKER:--no-seh)
        endif()
    else()
        target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
    endif()
endfunction()
