# SPDX-License-Identifier: MIT
# What both Windows toolchain files set: Debian's MinGW-w64 compilers for
# `processor`, and wine's loader for that processor to run the results here.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-compiler.cmake)

macro(fragmark_use_mingw_w64 processor)
    set(CMAKE_SYSTEM_NAME Windows)
    set(CMAKE_SYSTEM_PROCESSOR ${processor})
    fragmark_use_debian_cross_compiler(${processor}-w64-mingw32)

    # Debian's wine command picks the 32-bit loader whenever wine32 is
    # installed, and that loader hands a 64-bit program on to the 64-bit one:
    # each build names its own loader, so that the 64-bit build is run, and
    # tested, by the 64-bit loader alone.  A 32-bit program runs in the same
    # 64-bit prefix, under WoW64, as on 64-bit Windows.
    if("${processor}" STREQUAL "x86_64")
        find_program(wine_loader NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
        find_program(wine_loader NAMES wine64 wine)
    else()
        find_program(wine_loader NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
    endif()
    # Debian's wine starts without wine's preloader, which would keep the
    # addresses that Windows fixes free before anything else is mapped.  With
    # the address space randomised, the loader's heap lands on the page of the
    # shared user data (0x7ffe0000) about once in 2,000 starts, and wine gives
    # up ("failed to map the shared user data") with exit status 1 and no
    # output.  Without the randomisation the heap lies where it always does,
    # far below it.
    find_program(setarch_program setarch)
    if(wine_loader AND setarch_program)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${setarch_program} --addr-no-randomize ${wine_loader})
    endif()
endmacro()
