# SPDX-License-Identifier: MIT
# What a toolchain file for one of Debian's cross compilers sets: the
# compilers named by their target triplet, and headers, libraries and packages
# looked up only in that target's own tree, programs only on the build machine.
macro(fragmark_use_debian_cross_compiler triplet)
    set(CMAKE_C_COMPILER ${triplet}-gcc)
    set(CMAKE_CXX_COMPILER ${triplet}-g++)

    set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
endmacro()
