# The hardening that distributions give their binaries, for any target that
# asks for it: fragmark reads whatever a person types, so it gets all of it.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)

function(fragmark_harden target)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # At link time too, where the compiler adds the runtime the checks call
    # (libssp on MinGW).
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    target_link_options(${target} PRIVATE -fstack-protector-strong)
    # Fortification needs the optimiser, and would clash with the sanitizers.
    target_compile_options(
        ${target} PRIVATE
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
    )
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
        # Address-space randomisation, also above 4 GiB, and no execution of data.
        target_link_options(
            ${target} PRIVATE LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat
        )
    else()
        target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
    endif()
endfunction()
