# SPDX-License-Identifier: MIT
# The release files, in FRAGMARK_DIST_DIR: the source tarball of the commit
# checked out, the .deb and .tar.gz of every Linux architecture that has a
# preset, the Windows ZIPs and installers, the site as a ZIP, and SHA256SUMS (see
# release-files.cmake).  Every package is built from the source tarball,
# unpacked in this build's folder, with its own presets, tests left out: what
# ships is what the tarball builds.  Every time in them is the release date of
# NEWS's first heading (version-from-news.cmake).
include_guard(GLOBAL)
find_package(Git REQUIRED)
find_program(ZIP_PROGRAM zip REQUIRED)
set(FRAGMARK_DIST_DIR "${PROJECT_SOURCE_DIR}/build/dist" CACHE PATH "Where the release files go")
set(FRAGMARK_MANIFESTS_DIR "${PROJECT_SOURCE_DIR}/build/manifests" CACHE PATH
    "Where the winget and Scoop manifests of the release files go"
)
find_program(MSIINFO_PROGRAM msiinfo REQUIRED)
include(cmake/release/release-url.cmake)
# What the release names and what signs it, said before anything is built:
# the key is read again when the files are gathered, from the environment of
# the build.
if("$ENV{FRAGMARK_SIGNING_KEY}" STREQUAL "")
    set(signing "no key (FRAGMARK_SIGNING_KEY is not set)")
else()
    set(signing "$ENV{FRAGMARK_SIGNING_KEY}")
endif()
message(STATUS "Release address: ${FRAGMARK_RELEASE_URL}")
message(STATUS "Signing key: ${signing}")

set(release "${PROJECT_NAME}-${PROJECT_VERSION}")
set(unpacked "${PROJECT_BINARY_DIR}/${release}")

# The Linux architectures: those that the presets of the commit name (architectures.cmake).
include(cmake/release/architectures.cmake)
execute_process(
    COMMAND "${GIT_EXECUTABLE}" show HEAD:CMakePresets.json
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE presets
    COMMAND_ERROR_IS_FATAL ANY
)
fragmark_release_architectures("${presets}")
set(linux_presets ${fragmark_linux_presets})
set(debian_architectures ${fragmark_linux_architectures})
message(STATUS "Linux architectures: ${debian_architectures}")
list(JOIN debian_architectures "," debian_architectures)

# A release dated after today is refused by apt until that day, and its .rpm
# files keep the build's own times, which rpmbuild only clamps when they are
# later than the release date.  string(TIMESTAMP) gives SOURCE_DATE_EPOCH where
# it is set, and every step below is given the release date in its own.
unset(ENV{SOURCE_DATE_EPOCH})
string(TIMESTAMP now "%s" UTC)
if(FRAGMARK_SOURCE_DATE_EPOCH GREATER now)
    message(WARNING "NEWS dates the release ${FRAGMARK_RELEASE_DATE}, after today: apt refuses its "
                    "repositories until then, and its .rpm files differ from one build to the next.")
endif()

# The release date of NEWS, and the time zone that the presets set, kept for the build.
set(reproducibly ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${FRAGMARK_SOURCE_DATE_EPOCH} TZ=$ENV{TZ})
add_custom_target(
    source_tarball
    COMMAND ${reproducibly} ${CMAKE_COMMAND} -D "GIT=${GIT_EXECUTABLE}" -D "SOURCE=${PROJECT_SOURCE_DIR}"
            -D "RELEASE=${release}" -D "OUTPUT_DIR=${PROJECT_BINARY_DIR}"
            -P "${PROJECT_SOURCE_DIR}/cmake/release/source-tarball.cmake"
    COMMENT "Making ${release}.tar.gz from the last commit"
    VERBATIM
)

# Each build runs in the unpacked tarball, on a make of its own rather than
# as a part of this one, and with umask 022, as CPack takes the modes of a
# .deb's members from it.
set(in_the_tarball
    ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL --unset=MFLAGS
    SOURCE_DATE_EPOCH=${FRAGMARK_SOURCE_DATE_EPOCH}
    /bin/sh -c "umask 022 && exec \"$@\"" sh
)
# Builds `preset` in the unpacked tarball, and packages it but for the site,
# which the release files' script puts in a ZIP.
function(fragmark_release_build preset)
    set(steps
        COMMAND ${in_the_tarball} ${CMAKE_COMMAND} --preset ${preset} -D BUILD_TESTING=OFF
                "-DFRAGMARK_RELEASE_URL=${FRAGMARK_RELEASE_URL}" --log-level=WARNING
        COMMAND ${in_the_tarball} ${CMAKE_COMMAND} --build --preset ${preset} --parallel
    )
    if(NOT preset STREQUAL "wasm")
        list(APPEND steps COMMAND ${in_the_tarball} ${CMAKE_CPACK_COMMAND} --preset ${preset})
    endif()
    add_custom_target(
        release_${preset}
        ${steps}
        WORKING_DIRECTORY "${unpacked}"
        COMMENT "Building ${preset} from ${release}.tar.gz"
        VERBATIM
    )
    add_dependencies(release_${preset} source_tarball)
endfunction()
set(windows_presets windows-packages windows-x86-packages)
set(release_builds)
foreach(preset IN LISTS linux_presets windows_presets ITEMS wasm)
    fragmark_release_build(${preset})
    list(APPEND release_builds release_${preset})
endforeach()

add_custom_target(
    dist ALL
    COMMAND ${reproducibly} ${CMAKE_COMMAND} -D "DIST_DIR=${FRAGMARK_DIST_DIR}" -D "WORK=${PROJECT_BINARY_DIR}"
            -D "NAME=${PROJECT_NAME}" -D "VERSION=${PROJECT_VERSION}" -D "RELEASE=${release}"
            -D "ARCHITECTURES=${debian_architectures}" -D "RELEASE_URL=${FRAGMARK_RELEASE_URL}"
            -D "EXAMPLE_URL=${FRAGMARK_EXAMPLE_RELEASE_URL}"
            -P "${PROJECT_SOURCE_DIR}/cmake/release/release-files.cmake"
    # Once the files and their checksums are final: the manifests that name them.
    COMMAND ${reproducibly} ${CMAKE_COMMAND} -D "DIST_DIR=${FRAGMARK_DIST_DIR}"
            -D "MANIFESTS_DIR=${FRAGMARK_MANIFESTS_DIR}" -D "SOURCE=${PROJECT_SOURCE_DIR}"
            -D "VERSION=${PROJECT_VERSION}" -D "RELEASE=${release}" -D "SUMMARY=${PROJECT_DESCRIPTION}"
            -D "RELEASE_URL=${FRAGMARK_RELEASE_URL}" -D "MSIINFO=${MSIINFO_PROGRAM}"
            -P "${PROJECT_SOURCE_DIR}/cmake/release/manifests.cmake"
    COMMENT "Gathering the release files in ${FRAGMARK_DIST_DIR}, and their manifests in ${FRAGMARK_MANIFESTS_DIR}"
    VERBATIM
)
add_dependencies(dist ${release_builds})
