# SPDX-License-Identifier: MIT
# Cross-builds for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the
# results run here under qemu's user-mode emulation (qemu-user-static).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(toolchain_prefix aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${toolchain_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${toolchain_prefix}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${toolchain_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# By name, not by path: a machine without qemu still configures and builds,
# and the tests that run the binary look the emulator up and skip without it.
# Running it by name also keeps the tests off binfmt_misc, which may not be set up.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
