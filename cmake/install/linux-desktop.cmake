# SPDX-License-Identifier: MIT
# Fragmark on a Linux desktop: a menu entry that starts the launcher,
# fragmark-window, in a terminal; the icon in the hicolor theme, rendered in
# the sizes that menus and software centres ask for, and as drawn; and the
# AppStream metainfo that software centres read, its releases from NEWS.
include_guard(GLOBAL)
include(GNUInstallDirs)
include("${CMAKE_CURRENT_LIST_DIR}/icon.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/news-to-changelog.cmake")

set(desktop_id org.example.fragmark)
set(desktop_sources "${PROJECT_SOURCE_DIR}/packaging/linux")

install(PROGRAMS "${desktop_sources}/fragmark-window" TYPE BIN)
install(FILES "${desktop_sources}/${desktop_id}.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
set(icons)
foreach(size IN LISTS FRAGMARK_HICOLOR_ICON_SIZES)
    set(icon "${PROJECT_BINARY_DIR}/icons/${size}/fragmark.png")
    fragmark_render_icon(${size} "${icon}")
    install(FILES "${icon}" DESTINATION ${icon_theme}/${size}x${size}/apps)
    list(APPEND icons "${icon}")
endforeach()
install(FILES "${FRAGMARK_ICON}" DESTINATION ${icon_theme}/scalable/apps)
add_custom_target(fragmark_icons ALL DEPENDS ${icons})

fragmark_news_to_releases(NEWS FRAGMARK_RELEASES)
configure_file("${desktop_sources}/${desktop_id}.metainfo.xml.in"
               "${PROJECT_BINARY_DIR}/${desktop_id}.metainfo.xml" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/${desktop_id}.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
