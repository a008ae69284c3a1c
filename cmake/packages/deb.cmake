# SPDX-License-Identifier: MIT
# The .deb: its section, priority, architecture and library dependencies.
include_guard(GLOBAL)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Debian architecture that the binary is built for, by Debian's name for
# it: a cross build's is the one that its toolchain file was given, which the
# build machine's dpkg would not report; a native build's is the build
# machine's own, which a preset that names one must match.  Without
# dpkg-architecture, CPack asks dpkg.
set(FRAGMARK_DEBIAN_ARCHITECTURE "" CACHE STRING
    "The Debian architecture to build for, such as arm64 or s390x; empty for the build machine's own"
)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${FRAGMARK_DEBIAN_ARCHITECTURE})
if(NOT CMAKE_CROSSCOMPILING)
    find_program(DPKG_ARCHITECTURE dpkg-architecture)
    if(DPKG_ARCHITECTURE)
        execute_process(
            COMMAND "${DPKG_ARCHITECTURE}" --query DEB_HOST_ARCH
            OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY
        )
    endif()
    if(FRAGMARK_DEBIAN_ARCHITECTURE AND NOT FRAGMARK_DEBIAN_ARCHITECTURE STREQUAL CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
        message(FATAL_ERROR
            "This machine builds natively for ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}, "
            "not for ${FRAGMARK_DEBIAN_ARCHITECTURE}: that architecture's own preset cross-builds it"
        )
    endif()
endif()
# Works out the shared libraries a dynamically linked build needs; a static
# build needs none.  The host's dpkg-shlibdeps cannot read a foreign binary.
if(NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
