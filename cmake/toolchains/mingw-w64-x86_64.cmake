# SPDX-License-Identifier: MIT
# Cross-builds for 64-bit Windows (x64) with Debian's MinGW-w64 toolchain; the
# results run here under wine's 64-bit loader.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
fragmark_use_mingw_w64(x86_64)
