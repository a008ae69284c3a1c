# SPDX-License-Identifier: MIT
# Cross-builds for 64-bit Windows with Debian's MinGW-w64 toolchain; the
# results run here under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-compiler.cmake)
fragmark_use_debian_cross_compiler(x86_64-w64-mingw32)

# Debian's wine starts without wine's preloader, which would keep the
# addresses that Windows fixes free before anything else is mapped.  With the
# address space randomised, the loader's heap lands on the page of the shared
# user data (0x7ffe0000) about once in 2,000 starts, and wine gives up ("failed
# to map the shared user data") with exit status 1 and no output.  Without the
# randomisation the heap lies where it always does, far below it.
find_program(wine_program wine)
find_program(setarch_program setarch)
if(wine_program AND setarch_program)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${setarch_program} --addr-no-randomize ${wine_program})
endif()
