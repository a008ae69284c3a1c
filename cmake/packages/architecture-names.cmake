# SPDX-License-Identifier: MIT
# Each package format's name for a Debian architecture, where that format's
# distributions ship it: RPM's for Fedora, openSUSE and the RHEL-likes, and
# pacman's for Arch Linux, Arch Linux ARM and Arch Linux RISC-V.  The armhf
# build is ARMv6 with VFPv2, RPM's armv6hl, which the ARM RPM distributions'
# armv7hl accepts.
include_guard(GLOBAL)
# Also for the scripts that include it (cmake -P), which set no policies:
# their variables must not stand in for the names compared here.
cmake_policy(VERSION 3.25)

# In `result`, debian=name for each Debian architecture that `format` names.
function(_fragmark_architecture_names format result)
    if(format STREQUAL "rpm")
        set(pairs amd64=x86_64 arm64=aarch64 armhf=armv6hl i386=i686 ppc64el=ppc64le riscv64=riscv64 s390x=s390x)
    elseif(format STREQUAL "basearch")
        # dnf's $basearch on the machines that take each .rpm, which names its
        # folder in the RPM repository: the package's architecture but for
        # i386 (i686 packages) and armhfp (32-bit Arm).
        set(pairs amd64=x86_64 arm64=aarch64 armhf=armhfp i386=i386 ppc64el=ppc64le riscv64=riscv64 s390x=s390x)
    elseif(format STREQUAL "arch")
        set(pairs amd64=x86_64 arm64=aarch64 riscv64=riscv64)
    else()
        message(FATAL_ERROR "No format \"${format}\" names architectures: rpm, basearch or arch does")
    endif()
    set(${result} ${pairs} PARENT_SCOPE)
endfunction()

# In `result`, the name that `format`, rpm, basearch or arch, gives the
# Debian architecture `debian`, or an empty string where it ships none.
function(fragmark_architecture_name format debian result)
    _fragmark_architecture_names(${format} pairs)
    set(name "")
    foreach(pair IN LISTS pairs)
        if(pair MATCHES "^${debian}=(.*)$")
            set(name ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(${result} "${name}" PARENT_SCOPE)
endfunction()

# In `result`, the Debian architecture that `format` calls `name`, or an
# empty string where it calls none so.
function(fragmark_debian_architecture format name result)
    _fragmark_architecture_names(${format} pairs)
    set(debian "")
    foreach(pair IN LISTS pairs)
        if(pair MATCHES "^([^=]+)=${name}$")
            set(debian ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(${result} "${debian}" PARENT_SCOPE)
endfunction()
