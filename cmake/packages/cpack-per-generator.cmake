# SPDX-License-Identifier: MIT
# Read by cpack before each generator: what it installs.  Every package holds
# the default install; the .deb also the `debian` component, its lintian
# overrides, which are Debian's alone, and the .tar.gz the `tarball`
# component, the README of whoever unpacks it.  The Arch package's files are
# staged under /usr, as the .deb's and the .rpm's are.  And their time, where
# the build is reproducible.
include("${CMAKE_CURRENT_LIST_DIR}/release-date.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_FRAGMARK_BUILD_DIR};fragmark;ALL;/")
if(CPACK_GENERATOR STREQUAL "DEB")
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_FRAGMARK_BUILD_DIR};fragmark;debian;/")
elseif(CPACK_GENERATOR STREQUAL "TGZ")
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_FRAGMARK_BUILD_DIR};fragmark;tarball;/")
endif()
if(CPACK_GENERATOR STREQUAL "External")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # One staged tree of the default install, not a tree per component.
    set(CPACK_MONOLITHIC_INSTALL ON)
endif()
# rpmbuild cannot build in a folder whose path has a blank, and CPack's RPM
# generator refuses to: where cpack's folder has one, the .rpm is made in a
# temporary folder without, in TMPDIR where its path has none, else in /tmp,
# and copied from there to cpack's folder.  That folder is removed once cpack
# has ended, whether or not it made the package.
if(CPACK_GENERATOR STREQUAL "RPM" AND CPACK_PACKAGE_DIRECTORY MATCHES "[ \t\n]")
    set(CPACK_OUTPUT_FILE_PREFIX "${CPACK_PACKAGE_DIRECTORY}")
    set(temporary "$ENV{TMPDIR}")
    if(NOT temporary MATCHES "^/[^ \t\n]*$")
        set(temporary /tmp)
    endif()
    execute_process(
        COMMAND mktemp -d "${temporary}/fragmark-rpm.XXXXXX"
        OUTPUT_VARIABLE CPACK_PACKAGE_DIRECTORY OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY
    )
    # The shell's parent is cpack.
    execute_process(
        COMMAND sh -c "(tail --pid=\"$PPID\" -f /dev/null; rm -rf -- \"$0\") </dev/null >/dev/null 2>&1 &"
                "${CPACK_PACKAGE_DIRECTORY}"
        COMMAND_ERROR_IS_FATAL ANY
    )
endif()
