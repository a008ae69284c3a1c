# SPDX-License-Identifier: MIT
# What Windows reads from the program itself, compiled in by windres: the
# icon that Explorer shows, the version and copyright in Properties > Details,
# and the manifest.  The icon is rendered at build time from the picture that
# every platform shows.
include_guard(GLOBAL)
include(cmake/install/licence.cmake)
include(cmake/install/icon.cmake)

function(fragmark_add_windows_resources target)
    # Windows wants four numbers; those that the project's version leaves out are 0.
    set(numbers)
    foreach(part IN ITEMS MAJOR MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            list(APPEND numbers 0)
        else()
            list(APPEND numbers ${PROJECT_VERSION_${part}})
        endif()
    endforeach()
    list(JOIN numbers "," fragmark_version_numbers)
    list(JOIN numbers "." fragmark_version_string)

    set(fragmark_icon "${PROJECT_BINARY_DIR}/fragmark.ico")
    # The sizes that Explorer picks from.
    fragmark_render_windows_icon("${fragmark_icon}" 16 32 48 256)
    set(resources "${PROJECT_BINARY_DIR}/fragmark.rc")
    configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/fragmark.rc.in" "${resources}" @ONLY)
    set_source_files_properties(
        "${resources}" PROPERTIES
        OBJECT_DEPENDS "${fragmark_icon};${PROJECT_SOURCE_DIR}/packaging/windows/fragmark.manifest"
    )
    target_sources(${target} PRIVATE "${resources}")
endfunction()
