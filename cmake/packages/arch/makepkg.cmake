# SPDX-License-Identifier: MIT
# Run by cpack's External generator with the install staged: makes the Arch
# package with makepkg from the PKGBUILD beside this script.
#
# makepkg refuses to run as root, so under root it runs as nobody (setpriv).  It
# records its build and start folders in .BUILDINFO, so it runs in a mount
# namespace of its own, with its work folder mounted on /tmp: the same
# folders, whoever builds where, and the folders that the PKGBUILD makes get
# the modes of umask 022.  What pacman on the build machine has installed,
# which .BUILDINFO records too, is left out (PACMAN=true): Debian's pacman
# has nothing of Arch's.
find_program(MAKEPKG makepkg REQUIRED)
find_program(UNSHARE unshare REQUIRED)
find_program(SETPRIV setpriv REQUIRED)
find_program(ENV_PROGRAM env REQUIRED)
# Each program that runs once the work folder is on /tmp, by its own path: a
# link to it, or a folder on PATH, under /tmp is gone by then.
foreach(program IN ITEMS MAKEPKG UNSHARE SETPRIV ENV_PROGRAM)
    file(REAL_PATH "${${program}}" ${program})
endforeach()

set(work "${CPACK_TOPLEVEL_DIRECTORY}/makepkg")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}/start" "${work}/build" "${work}/packages" "${work}/sources" "${work}/home")
file(COPY "${CPACK_TEMPORARY_DIRECTORY}/" DESTINATION "${work}/start/files")
file(COPY "${CPACK_FRAGMARK_SOURCE_DIR}/LICENSE" DESTINATION "${work}/start")
configure_file("${CMAKE_CURRENT_LIST_DIR}/PKGBUILD.in" "${work}/start/PKGBUILD" @ONLY)
file(COPY "${CMAKE_CURRENT_LIST_DIR}/makepkg.conf" DESTINATION "${work}")

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND id -g OUTPUT_VARIABLE gid OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(uid STREQUAL "0")
    set(namespace --mount)
    set(as_user "${SETPRIV}" --reuid=nobody --regid=nogroup --clear-groups)
    execute_process(COMMAND chown -R nobody:nogroup "${work}" COMMAND_ERROR_IS_FATAL ANY)
else()
    # Only root may mount, so an ordinary user is root in a user namespace of
    # its own for the mount, then itself again in a namespace within it.
    set(namespace --map-root-user --mount)
    set(as_user "${UNSHARE}" --map-user=${uid} --map-group=${gid} --)
endif()
execute_process(
    COMMAND "${UNSHARE}" ${namespace} -- /bin/sh -ec "umask 022 && mount --bind \"$1\" /tmp && shift && cd /tmp/start && exec \"$@\"" sh
            "${work}"
            ${as_user} "${ENV_PROGRAM}" -i "PATH=$ENV{PATH}" HOME=/tmp/home LC_ALL=C TZ=UTC0
            "SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}" "PACKAGER=${CPACK_PACKAGE_CONTACT}"
            "CARCH=${CPACK_FRAGMARK_ARCH_ARCHITECTURE}" PACMAN=true
            "${MAKEPKG}" --config /tmp/makepkg.conf --nodeps --noconfirm --nocolor
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "makepkg failed, exit status ${status}:\n${output}")
endif()
file(GLOB packages "${work}/packages/*.pkg.tar.zst")
set(CPACK_EXTERNAL_BUILT_PACKAGES ${packages})
