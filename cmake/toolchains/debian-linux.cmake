# SPDX-License-Identifier: MIT
# Cross-builds for the Debian architecture that FRAGMARK_DEBIAN_ARCHITECTURE
# names (arm64, s390x, ...), with Debian's own cross compiler for it,
# g++-<triplet>, and dpkg-architecture's names for everything else.  The
# results run here under qemu's user-mode emulation (qemu-user-static).
if(NOT FRAGMARK_DEBIAN_ARCHITECTURE)
    message(FATAL_ERROR "FRAGMARK_DEBIAN_ARCHITECTURE names no Debian architecture to build for")
endif()
# The checks that CMake compiles and links read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FRAGMARK_DEBIAN_ARCHITECTURE)

function(fragmark_debian_architecture_value result architecture variable)
    execute_process(
        COMMAND dpkg-architecture --host-arch ${architecture} --query ${variable}
        OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
        # It warns that the host's C compiler is not the target's, which is the point.
        ERROR_QUIET
        COMMAND_ERROR_IS_FATAL ANY
    )
    set(${result} "${value}" PARENT_SCOPE)
endfunction()

# The processor as the GNU triplet names it (x86_64, aarch64, s390x, ...),
# which also names the .tar.gz.
fragmark_debian_architecture_value(gnu_cpu ${FRAGMARK_DEBIAN_ARCHITECTURE} DEB_HOST_GNU_CPU)
set(CMAKE_SYSTEM_PROCESSOR ${gnu_cpu})
set(compiler_architecture ${FRAGMARK_DEBIAN_ARCHITECTURE})
if(FRAGMARK_DEBIAN_ARCHITECTURE STREQUAL "armhf")
    # Raspberry Pi OS calls ARMv6 with VFPv2 armhf, Debian calls ARMv7-A with
    # Thumb-2 so; the program serves both.  Debian's static armhf C library is
    # Thumb-2 code that an ARMv6 cannot run, whereas armel's is ARMv5TE code
    # that every later Arm core runs.  Linked in whole, it leaves nothing to
    # share with the system: which registers carry floating-point arguments is
    # the binary's own affair, so its calls keep armel's convention.
    set(compiler_architecture armel)
    # The Pi 1's ARM1176 has VFPv2, as every armhf system has some VFP.
    set(processor_options -march=armv6+fp -mfloat-abi=softfp)
    set(CMAKE_SYSTEM_PROCESSOR armv6)
    # The tests run on the Pi 1's processor, and the table also on the Pi 2's.
    set(qemu_options -cpu arm1176)
    set(FRAGMARK_QEMU_TABLE_CPUS cortex-a7)
elseif(FRAGMARK_DEBIAN_ARCHITECTURE STREQUAL "armel")
    # Debian's armel baseline, which its compiler targets by default; "arm"
    # alone would not say which Arm.
    set(CMAKE_SYSTEM_PROCESSOR armv5te)
    # The tests run on an ARMv5TE, and the table also on the processors of
    # the Pi 1 and the Pi 2.
    set(qemu_options -cpu arm926)
    set(FRAGMARK_QEMU_TABLE_CPUS arm1176 cortex-a7)
endif()
fragmark_debian_architecture_value(triplet ${compiler_architecture} DEB_HOST_GNU_TYPE)

set(CMAKE_SYSTEM_NAME Linux)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross-compiler.cmake)
fragmark_use_debian_cross_compiler(${triplet})
# Given with the compiler, they hold for every compile and link, CMake's own
# checks included, whatever flags a preset gives.
list(APPEND CMAKE_C_COMPILER ${processor_options})
list(APPEND CMAKE_CXX_COMPILER ${processor_options})

# qemu names two processors its own way.
set(qemu_names i686 i386 powerpc64le ppc64le)
set(qemu_cpu ${gnu_cpu})
list(FIND qemu_names ${qemu_cpu} index)
if(index GREATER_EQUAL 0)
    math(EXPR index "${index} + 1")
    list(GET qemu_names ${index} qemu_cpu)
endif()
# By name, not by path: a machine without qemu still configures and builds,
# and the tests that run the binary look the emulator up and skip without it.
# Running it by name also keeps the tests off binfmt_misc, which may not be set up.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu_cpu}-static ${qemu_options})
