# SPDX-License-Identifier: MIT
# Each package format's name for a Debian architecture, where that format's
# distributions ship it: RPM's for Fedora, openSUSE and the RHEL-likes, and
# pacman's for Arch Linux, Arch Linux ARM and Arch Linux RISC-V.  The armhf
# build is ARMv6 with VFPv2, RPM's armv6hl, which the ARM RPM distributions'
# armv7hl accepts.
set(fragmark_rpm_architectures
    amd64=x86_64 arm64=aarch64 armhf=armv6hl i386=i686 ppc64el=ppc64le riscv64=riscv64 s390x=s390x
)
set(fragmark_arch_architectures amd64=x86_64 arm64=aarch64 riscv64=riscv64)

# In `result`, the name that `format`, rpm or arch, gives the Debian
# architecture `debian`, or an empty string where it ships none.
function(fragmark_architecture_name format debian result)
    set(name "")
    foreach(pair IN LISTS fragmark_${format}_architectures)
        if(pair MATCHES "^${debian}=(.*)$")
            set(name ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(${result} "${name}" PARENT_SCOPE)
endfunction()
