# SPDX-License-Identifier: MIT
# Run by cpack once a package's files are staged, before it is made: the .rpm
# and the Arch package take the programs in /usr/bin, as Fedora and Arch put
# games, where the .deb and the .tar.gz keep Debian's /usr/games.  Moving the
# staged folder gives the same files as a build configured with bin.
if(CPACK_GENERATOR MATCHES "^(RPM|External)$")
    set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
    if(IS_DIRECTORY "${staged}/games")
        file(RENAME "${staged}/games" "${staged}/bin")
    endif()
endif()
