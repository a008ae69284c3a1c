# SPDX-License-Identifier: MIT
# Cross-builds for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the
# results run here under qemu's user-mode emulation (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-compiler.cmake)
fragmark_use_debian_cross_compiler(aarch64-linux-gnu)

# By name, not by path: a machine without qemu still configures and builds,
# and the tests that run the binary look the emulator up and skip without it.
# Running it by name also keeps the tests off binfmt_misc, which may not be set up.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
