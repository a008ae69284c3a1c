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
    else()
        message(STATUS "The toolchain cannot link a static PIE: ${target} links dynamically")
    endif()
endfunction()
