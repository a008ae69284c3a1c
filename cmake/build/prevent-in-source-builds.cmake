# SPDX-License-Identifier: MIT
# A build inside the source tree would litter it with generated files that git
# then has to ignore one by one; every build gets a folder of its own instead.
if(CMAKE_SOURCE_DIR STREQUAL CMAKE_BINARY_DIR)
    message(
        FATAL_ERROR
        "In-source builds are not supported. Use a build folder, for example:\n"
        "  cmake --preset release\n"
        "and remove the CMakeCache.txt and CMakeFiles/ just made here."
    )
endif()
