# SPDX-License-Identifier: MIT
# Run as a script (cmake -P) once the release files are in DIST_DIR, with their
# SHA256SUMS: writes what Windows package managers install them from, into
# MANIFESTS_DIR, for submitting once the files are published under
# RELEASE_URL.
# - winget/manifests/o/Orvald/Fragmark/VERSION/: winget's multi-file manifest
#   (version, installer and default locale), as the community repository lays
#   it out, with both installers and both ZIPs;
# - scoop/fragmark.json: a Scoop manifest for the ZIPs.
# Each download's SHA-256 is the one that SHA256SUMS gives, so the manifests
# name the very files that the checksums name; the installers' product and
# upgrade codes are read back from the installers themselves.
set(templates "${SOURCE}/packaging/windows")
file(REMOVE_RECURSE "${MANIFESTS_DIR}")

file(STRINGS "${DIST_DIR}/SHA256SUMS" sums)
function(fragmark_sha256 name result)
    foreach(line IN LISTS sums)
        if(line MATCHES "^([0-9a-f]+)  (.*)$" AND CMAKE_MATCH_2 STREQUAL name)
            # Scoop writes it as SHA256SUMS does, winget in capitals.
            string(TOUPPER "${CMAKE_MATCH_1}" sum)
            set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
            set(${result}_in_capitals "${sum}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "SHA256SUMS names no ${name}")
endfunction()

# `property` of the installer `msi`, as its Property table holds it.
function(fragmark_msi_property msi property result)
    execute_process(
        COMMAND "${MSIINFO}" export "${DIST_DIR}/${msi}" Property
        OUTPUT_VARIABLE table
        COMMAND_ERROR_IS_FATAL ANY
    )
    if(NOT table MATCHES "\n${property}\t([^\r\n]*)")
        message(FATAL_ERROR "${msi} has no ${property}")
    endif()
    string(TOUPPER "${CMAKE_MATCH_1}" value)
    set(${result} "${value}" PARENT_SCOPE)
endfunction()

set(version "${VERSION}")
set(release_url "${RELEASE_URL}")
set(summary "${SUMMARY}")
string(TIMESTAMP release_date "%Y-%m-%d" UTC)
file(READ "${SOURCE}/LICENSE" licence)
string(REGEX MATCH "Copyright \\(c\\) [^\n]*" copyright "${licence}")
foreach(build IN ITEMS x64 x86)
    set(${build}_msi "${RELEASE}-${build}.msi")
    fragmark_sha256("${${build}_msi}" ${build}_msi_sha256)
    fragmark_msi_property("${${build}_msi}" ProductCode ${build}_product_code)
    fragmark_msi_property("${${build}_msi}" UpgradeCode ${build}_upgrade_code)
endforeach()
if(NOT x64_upgrade_code STREQUAL x86_upgrade_code)
    message(FATAL_ERROR "The installers' upgrade codes differ: ${x64_upgrade_code}, ${x86_upgrade_code}")
endif()
set(upgrade_code "${x64_upgrade_code}")
foreach(build IN ITEMS x64:win64 x86:win32)
    string(REPLACE ":" ";" build "${build}")
    list(GET build 0 processor)
    list(GET build 1 suffix)
    set(${processor}_zip_folder "${RELEASE}-${suffix}")
    set(${processor}_zip "${RELEASE}-${suffix}.zip")
    fragmark_sha256("${${processor}_zip}" ${processor}_zip_sha256)
endforeach()

set(winget "${MANIFESTS_DIR}/winget/manifests/o/Orvald/Fragmark/${version}")
foreach(manifest IN ITEMS Orvald.Fragmark Orvald.Fragmark.installer Orvald.Fragmark.locale.en-US)
    configure_file("${templates}/winget/${manifest}.yaml.in" "${winget}/${manifest}.yaml" @ONLY)
endforeach()
configure_file("${templates}/scoop.json.in" "${MANIFESTS_DIR}/scoop/fragmark.json" @ONLY)
