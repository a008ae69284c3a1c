# A self-contained static position-independent executable starts as cheaply as
# a process can: the C++ runtime is linked in, so the dynamic loader has nothing
# to load or relocate before main, and the binary runs on any Linux of its
# architecture.  Packagers who want the shared runtime switch it off.
include(CheckCXXSourceCompiles)

option(FRAGMARK_STATIC_PIE "Link optimised builds as a self-contained static PIE" ON)

function(fragmark_link_static_pie target)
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
