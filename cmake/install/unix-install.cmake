# SPDX-License-Identifier: MIT
# Install rules outside Windows: the program, its manual page, and in
# share/doc/fragmark the licence as a machine-readable `copyright` file and
# NEWS as `changelog.gz`, the names and forms that Debian expects; and what
# the desktop needs, in linux-desktop.cmake.  The .tar.gz also holds a README
# at its top, for whoever unpacks it.
#
# The program goes to CMAKE_INSTALL_BINDIR, bin unless asked otherwise; the
# package build asks for games.
include_guard(GLOBAL)
include(GNUInstallDirs)
include("${CMAKE_CURRENT_LIST_DIR}/news-to-changelog.cmake")

find_program(GZIP_PROGRAM gzip REQUIRED)

# Without a name or a time stamp in the header (-n), as Debian wants and so
# that the result depends on the input alone.
function(fragmark_gzip input output)
    get_filename_component(name "${output}" NAME_WLE)
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/gzip/${name}")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -E copy "${input}" "${copy}"
        COMMAND "${GZIP_PROGRAM}" -9nf "${copy}"
        COMMAND ${CMAKE_COMMAND} -E rename "${copy}.gz" "${output}"
        DEPENDS "${input}"
        VERBATIM
    )
endfunction()

set(fragmark_docs "${PROJECT_BINARY_DIR}/doc")

# DEP-5 wants the licence text indented by one space, with " ." for an
# empty line; the copyright line comes from LICENSE itself.
include("${CMAKE_CURRENT_LIST_DIR}/licence.cmake")
string(REGEX REPLACE "\n$" "" licence_text "${fragmark_licence_terms}")
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text " ${licence_text}")
configure_file(packaging/copyright.in "${fragmark_docs}/copyright" @ONLY)

fragmark_news_to_changelog(NEWS "${fragmark_docs}/changelog" "${FRAGMARK_MAINTAINER}")
fragmark_gzip("${fragmark_docs}/changelog" "${fragmark_docs}/changelog.gz")
set(manual_pages fragmark.6 fragmark-window.6)
list(TRANSFORM manual_pages PREPEND "${fragmark_docs}/" OUTPUT_VARIABLE compressed_pages)
list(TRANSFORM compressed_pages APPEND .gz)
foreach(page compressed IN ZIP_LISTS manual_pages compressed_pages)
    fragmark_gzip("${PROJECT_BINARY_DIR}/doc/${page}" "${compressed}")
endforeach()
add_custom_target(fragmark_docs ALL DEPENDS "${fragmark_docs}/changelog.gz" ${compressed_pages})

install(TARGETS fragmark)
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(
    FILES "${fragmark_docs}/copyright" "${fragmark_docs}/changelog.gz"
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
)
configure_file(packaging/linux/README.in "${PROJECT_BINARY_DIR}/tarball/README" @ONLY)
install(
    FILES "${PROJECT_BINARY_DIR}/tarball/README"
    DESTINATION .
    COMPONENT tarball
    EXCLUDE_FROM_ALL
)
include("${CMAKE_CURRENT_LIST_DIR}/linux-desktop.cmake")

# Only the .deb holds lintian overrides, which are Debian's alone, and only
# for the self-contained binaries that they are about; see cmake/packages/deb.cmake.
get_target_property(linkage fragmark FRAGMARK_OPTIMISED_LINKAGE)
if(linkage)
    install(
        FILES packaging/lintian-overrides-${linkage}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME fragmark
        CONFIGURATIONS Release RelWithDebInfo MinSizeRel
        COMPONENT debian
        EXCLUDE_FROM_ALL
    )
endif()
