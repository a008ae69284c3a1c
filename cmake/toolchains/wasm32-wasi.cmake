# SPDX-License-Identifier: MIT
# Cross-builds for WebAssembly with Debian's clang and WASI sysroot (wasi-libc,
# and the libc++, libc++abi and compiler-rt for wasm32 of clang's own LLVM)
# and lld; the result is a wasm32-wasi command module, fragmark.wasm.
# CMake 3.25 has no WASI platform; Generic is the bare one that fits.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# Debian keeps the WASI headers and libraries under the wasm32-wasi
# multiarch folders of /usr.
set(CMAKE_SYSROOT /usr)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .wasm)

set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,--strip-all)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
