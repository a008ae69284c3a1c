# SPDX-License-Identifier: MIT
# Included by release-files.cmake: puts each
# architecture's .rpm and Arch package in DIST_DIR beside the .deb files.
include("${CMAKE_CURRENT_LIST_DIR}/../packages/architecture-names.cmake")

# The packages of `format` that the builds made, named by `pattern` with
# ARCH for the format's name of the architecture: one for each architecture
# of the release that the format's distributions ship, copied to DIST_DIR,
# in `result`.
function(fragmark_release_packages format pattern result)
    set(packages)
    foreach(architecture IN LISTS ARCHITECTURES)
        fragmark_architecture_name(${format} ${architecture} name)
        if(name)
            string(REPLACE ARCH ${name} package "${pattern}")
            fragmark_release("${builds}/packages/${package}")
            list(APPEND packages "${DIST_DIR}/${package}")
        endif()
    endforeach()
    set(${result} ${packages} PARENT_SCOPE)
endfunction()

fragmark_release_packages(rpm "${NAME}-${VERSION}-1.ARCH.rpm" rpms)
fragmark_release_packages(arch "${NAME}-${VERSION}-1-ARCH.pkg.tar.zst" arch_packages)
