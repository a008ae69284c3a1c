# SPDX-License-Identifier: MIT
# Cross-builds for 32-bit Windows (x86), which Windows 10 on Arm also runs,
# with Debian's MinGW-w64 toolchain; the results run here under wine's 32-bit
# loader, in a 64-bit prefix.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
fragmark_use_mingw_w64(i686)
