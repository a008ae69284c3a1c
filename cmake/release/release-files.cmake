# SPDX-License-Identifier: MIT
# Run as a script (cmake -P) once every build of the release is done: puts the
# release files in DIST_DIR, which then holds them alone.  They are the source
# tarball RELEASE.tar.gz in WORK; the .deb and .tar.gz of each of
# ARCHITECTURES (Debian's names, between commas), the Windows ZIPs and .msi
# files and the site as a ZIP, all built in WORK/RELEASE/build; the .rpm and
# Arch packages and the repositories of every format (repositories.cmake); and
# SHA256SUMS, which names every other file but those that the signing key
# makes.  Where FRAGMARK_SIGNING_KEY names a gpg key, SHA256SUMS.asc too,
# its detached signature by that key, and fragmark.fingerprint, the key's
# fingerprint, as repos/ has it beside the key.
#
# A signed release names RELEASE_URL in every player's file, so it is refused
# at EXAMPLE_URL, the address that stands for a real one, unless
# FRAGMARK_ALLOW_EXAMPLE_URL=1 says that this is meant (a trial release).
include("${CMAKE_CURRENT_LIST_DIR}/../packages/reproducible-archives.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../packages/architecture-names.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/repositories.cmake")

set(key "$ENV{FRAGMARK_SIGNING_KEY}")
if(key STREQUAL "")
    message(STATUS "Release address: ${RELEASE_URL}; signing key: none")
else()
    message(STATUS "Release address: ${RELEASE_URL}; signing key: ${key}")
endif()
if(RELEASE_URL STREQUAL EXAMPLE_URL)
    if(key STREQUAL "")
        message(WARNING "Every player's file and manifest names ${EXAMPLE_URL}, the example address: "
                        "configure with -D FRAGMARK_RELEASE_URL=https://… for a real release.")
    elseif(NOT "$ENV{FRAGMARK_ALLOW_EXAMPLE_URL}" STREQUAL "1")
        message(FATAL_ERROR "A signed release at ${EXAMPLE_URL}, the example address, would send every "
                            "player there. Configure with -D FRAGMARK_RELEASE_URL=https://… (or set it "
                            "in the environment), or set FRAGMARK_ALLOW_EXAMPLE_URL=1 where this is "
                            "meant, as for a trial release.")
    endif()
endif()

string(REPLACE "," ";" ARCHITECTURES "${ARCHITECTURES}")
set(builds "${WORK}/${RELEASE}/build")
file(REMOVE_RECURSE "${DIST_DIR}")
file(MAKE_DIRECTORY "${DIST_DIR}")

function(fragmark_release file)
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "The release lacks ${file}: its build made no such file.")
    endif()
    file(COPY "${file}" DESTINATION "${DIST_DIR}")
endfunction()

fragmark_release("${WORK}/${RELEASE}.tar.gz")
foreach(architecture IN LISTS ARCHITECTURES)
    fragmark_release("${builds}/packages/${NAME}_${VERSION}_${architecture}.deb")
endforeach()
# A .tar.gz is named for the machine as the kernel names it, which the
# presets do not say: there must be one for each architecture.
file(GLOB tarballs "${builds}/packages/${RELEASE}-linux-*.tar.gz")
list(LENGTH tarballs tarball_count)
list(LENGTH ARCHITECTURES architecture_count)
if(NOT tarball_count EQUAL architecture_count)
    message(FATAL_ERROR "${architecture_count} architectures (${ARCHITECTURES}) but "
                        "${tarball_count} Linux .tar.gz: ${tarballs}")
endif()
foreach(tarball IN LISTS tarballs)
    fragmark_release("${tarball}")
endforeach()
fragmark_release("${builds}/windows-packages/${RELEASE}-win64.zip")
fragmark_release("${builds}/windows-packages/${RELEASE}-x64.msi")
fragmark_release("${builds}/windows-x86-packages/${RELEASE}-win32.zip")
fragmark_release("${builds}/windows-x86-packages/${RELEASE}-x86.msi")

# The site under a top folder of its own, every file readable by all, as a
# static host serves it.
set(web "${RELEASE}-web")
set(staging "${WORK}/web")
file(REMOVE_RECURSE "${staging}")
file(COPY "${builds}/wasm/site/" DESTINATION "${staging}/${web}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
fragmark_reproducible_zip("${staging}" "${web}" "${DIST_DIR}/${web}.zip")

# The packages of `format` that the builds made, named by `pattern` with
# ARCH for the format's name of the architecture: one for each architecture
# of the release that the format's distributions ship.
function(fragmark_release_packages format pattern)
    foreach(architecture IN LISTS ARCHITECTURES)
        fragmark_architecture_name(${format} ${architecture} name)
        if(name)
            string(REPLACE ARCH ${name} package "${pattern}")
            fragmark_release("${builds}/packages/${package}")
        endif()
    endforeach()
endfunction()

# The .rpm and Arch packages, and the repositories of every format.
fragmark_release_packages(rpm "${NAME}-${VERSION}-1.ARCH.rpm")
fragmark_release_packages(arch "${NAME}-${VERSION}-1-ARCH.pkg.tar.zst")
fragmark_repositories("${DIST_DIR}" "${NAME}" "${VERSION}" "${RELEASE_URL}" "${WORK}")

# In the form that `sha256sum --check` reads.
file(GLOB names LIST_DIRECTORIES false RELATIVE "${DIST_DIR}" "${DIST_DIR}/*")
list(APPEND names ${fragmark_repository_files})
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
    file(SHA256 "${DIST_DIR}/${name}" sum)
    string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE "${DIST_DIR}/SHA256SUMS" "${sums}")
if(EXISTS "${DIST_DIR}/repos/${NAME}.fingerprint")
    file(COPY "${DIST_DIR}/repos/${NAME}.fingerprint" DESTINATION "${DIST_DIR}")
endif()

if(NOT "$ENV{FRAGMARK_SIGNING_KEY}" STREQUAL "")
    find_program(GPG_PROGRAM gpg REQUIRED)
    # The key in the option's own argument, so that no key id reads as an option.
    execute_process(
        COMMAND "${GPG_PROGRAM}" --batch --yes "--local-user=$ENV{FRAGMARK_SIGNING_KEY}"
                --armor --detach-sign --output "${DIST_DIR}/SHA256SUMS.asc" "${DIST_DIR}/SHA256SUMS"
        COMMAND_ERROR_IS_FATAL ANY
    )
endif()
