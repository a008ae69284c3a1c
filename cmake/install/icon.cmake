# SPDX-License-Identifier: MIT
# The program's one icon, packaging/fragmark.svg, rendered at build time for
# each platform: PNGs of any size, and a Windows .ico of several.  rsvg-convert
# and icotool write no time stamp and no name, so the bytes depend on the
# picture and the tools' versions alone.
include_guard(GLOBAL)
set(FRAGMARK_ICON "${PROJECT_SOURCE_DIR}/packaging/fragmark.svg" CACHE INTERNAL "The icon, as drawn")
# The sizes of the hicolor theme that Linux menus and software centres ask for.
set(FRAGMARK_HICOLOR_ICON_SIZES 16 22 24 32 48 64 128 256 CACHE INTERNAL
    "The sizes of the icon in the hicolor theme"
)
find_program(RSVG_CONVERT_EXECUTABLE rsvg-convert REQUIRED)

# The icon as a square PNG of `size` pixels at `output`.  BACKGROUND fills
# what the tile leaves transparent, for platforms that show no transparency.
# INSET draws the picture that many pixels in from each edge, on the
# background: for a platform that crops the icon to a shape of its own.
function(fragmark_render_icon size output)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "BACKGROUND;INSET" "")
    set(background)
    if(arg_BACKGROUND)
        set(background --background-color=${arg_BACKGROUND})
    endif()
    set(picture_size ${size})
    if(arg_INSET)
        math(EXPR picture_size "${size} - 2 * ${arg_INSET}")
        list(APPEND background --page-width=${size} --page-height=${size} --left=${arg_INSET} --top=${arg_INSET})
    endif()
    get_filename_component(folder "${output}" DIRECTORY)
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
        COMMAND "${RSVG_CONVERT_EXECUTABLE}" --width=${picture_size} --height=${picture_size} ${background}
                "--output=${output}" "${FRAGMARK_ICON}"
        DEPENDS "${FRAGMARK_ICON}"
        COMMENT "Rendering the icon at ${size} pixels"
        VERBATIM
    )
endfunction()

# A Windows .ico at `output` with an image of each of the sizes that follow;
# those of 256 pixels and more are kept as PNG, as Windows stores them.
function(fragmark_render_windows_icon output)
    find_program(ICOTOOL_EXECUTABLE icotool REQUIRED)
    get_filename_component(name "${output}" NAME_WE)
    set(images)
    set(pngs)
    foreach(size IN LISTS ARGN)
        set(png "${CMAKE_CURRENT_BINARY_DIR}/${name}-icon/${size}.png")
        fragmark_render_icon(${size} "${png}")
        list(APPEND pngs "${png}")
        if(size GREATER_EQUAL 256)
            list(APPEND images "--raw=${png}")
        else()
            list(APPEND images "${png}")
        endif()
    endforeach()
    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${ICOTOOL_EXECUTABLE}" --create "--output=${output}" ${images}
        DEPENDS ${pngs}
        COMMENT "Making ${name}.ico"
        VERBATIM
    )
endfunction()
