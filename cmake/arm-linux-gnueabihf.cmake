# SPDX-License-Identifier: MIT
# Cross-builds for 32-bit Arm Linux with Debian's g++-arm-linux-gnueabihf:
# ARMv7-A with hard-float, Debian's armhf baseline, which the compiler targets
# by default.  The results run here under qemu's user-mode emulation
# (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
# The oldest processor the binary runs on, which names its .tar.gz.
set(CMAKE_SYSTEM_PROCESSOR armv7)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-compiler.cmake)
fragmark_use_debian_cross_compiler(arm-linux-gnueabihf)

# By name, as for arm64: see aarch64-linux-gnu.cmake.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static)
