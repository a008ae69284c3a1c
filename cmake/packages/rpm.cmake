# SPDX-License-Identifier: MIT
# The .rpm, for Fedora, openSUSE and the RHEL-like systems: named as they name
# packages, laid out as Fedora lays out a game (the programs in /usr/bin), its
# changelog from NEWS, and the same bytes from two builds of one commit.  Made
# only for the architectures that an RPM distribution ships.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/architecture-names.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/deb.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../install/icon.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../install/news-to-changelog.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../release/release-url.cmake")
fragmark_architecture_name(rpm "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}" FRAGMARK_RPM_ARCHITECTURE)
if(NOT FRAGMARK_RPM_ARCHITECTURE)
    return()
endif()
list(APPEND CPACK_GENERATOR RPM)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${FRAGMARK_RPM_ARCHITECTURE})
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Amusements/Games")
set(CPACK_RPM_PACKAGE_URL "${FRAGMARK_RELEASE_URL}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_RELOCATABLE OFF)
# The folders that the system's own packages own: the package owns only its
# files and its doc folder.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/applications /usr/share/icons /usr/share/icons/hicolor /usr/share/man /usr/share/man/man6
    /usr/share/metainfo
)
foreach(size IN LISTS FRAGMARK_HICOLOR_ICON_SIZES ITEMS scalable)
    if(NOT size STREQUAL "scalable")
        set(size ${size}x${size})
    endif()
    list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
         /usr/share/icons/hicolor/${size} /usr/share/icons/hicolor/${size}/apps)
endforeach()
# The licence as RPM marks it, and NEWS as the package's own changelog.
set(CPACK_RPM_USER_FILELIST
    "%license /usr/share/doc/fragmark/copyright"
    "%doc /usr/share/doc/fragmark/changelog.gz"
)
fragmark_news_to_changelog(NEWS "${PROJECT_BINARY_DIR}/packages/rpm-changelog" "${FRAGMARK_MAINTAINER}"
                           FORMAT rpm)
set(CPACK_RPM_CHANGELOG_FILE "${PROJECT_BINARY_DIR}/packages/rpm-changelog")
# The same bytes from every build: no build host, the build time and every
# file's time SOURCE_DATE_EPOCH, and no build-id links, which would name the
# binary's build id in a path of their own.  CPack has stripped the binary
# already, with the target's own tools; rpmbuild's own post-install steps
# would strip it again with the build machine's.  rpmbuild's database, which
# Debian's rpm keeps in the builder's home, is one of the package's own
# rpmbuild folder.
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
    "%define _dbpath %_topdir/rpmdb"
    "%define _buildhost reproducible"
    "%define use_source_date_epoch_as_buildtime 1"
    "%define clamp_mtime_to_source_date_epoch 1"
    "%define _build_id_links none"
)
set(CPACK_RPM_SPEC_INSTALL_POST /bin/true)
# A self-contained program needs no library of the system, but rpmbuild
# would still ask for the dynamic loader's hash style, which a static PIE's
# own dynamic section names: the package needs only the launcher's shell.
get_target_property(linkage fragmark FRAGMARK_OPTIMISED_LINKAGE)
if(linkage AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(CPACK_RPM_PACKAGE_AUTOREQ OFF)
    set(CPACK_RPM_PACKAGE_REQUIRES /bin/sh)
endif()
