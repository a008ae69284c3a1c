# SPDX-License-Identifier: MIT
# What a Windows player unpacks: the program and, beside it, a readme written
# for players, the licence and the manual, all as text with CRLF line ends,
# which every Windows editor opens as it is.  No troff page: Windows has no man.
include_guard(GLOBAL)
find_program(GROFF groff REQUIRED)

set(windows_texts "${PROJECT_BINARY_DIR}/windows-texts")

# Copies `input` to the folder of Windows texts as `name`, with CRLF line ends.
function(fragmark_windows_text input name)
    add_custom_command(
        OUTPUT "${windows_texts}/${name}"
        COMMAND ${CMAKE_COMMAND} -D "INPUT=${input}" -D "OUTPUT=${windows_texts}/${name}"
                -P "${PROJECT_SOURCE_DIR}/cmake/install/crlf.cmake"
        DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/install/crlf.cmake"
        VERBATIM
    )
endfunction()

set(manual_text "${PROJECT_BINARY_DIR}/fragmark-manual.txt")
add_custom_command(
    OUTPUT "${manual_text}"
    COMMAND ${CMAKE_COMMAND} -D "GROFF=${GROFF}" -D "PAGE=${PROJECT_BINARY_DIR}/doc/fragmark.6"
            -D "OUTPUT=${manual_text}" -P "${PROJECT_SOURCE_DIR}/cmake/install/manual-text.cmake"
    DEPENDS "${PROJECT_BINARY_DIR}/doc/fragmark.6" "${PROJECT_SOURCE_DIR}/cmake/install/manual-text.cmake"
    COMMENT "Formatting the manual as plain text"
    VERBATIM
)
fragmark_windows_text("${manual_text}" fragmark-manual.txt)
fragmark_windows_text("${PROJECT_SOURCE_DIR}/packaging/windows/README.txt" README.txt)
fragmark_windows_text("${PROJECT_SOURCE_DIR}/LICENSE" LICENSE.txt)
set(texts README.txt LICENSE.txt fragmark-manual.txt)
list(TRANSFORM texts PREPEND "${windows_texts}/")
add_custom_target(windows_texts ALL DEPENDS ${texts})

install(TARGETS fragmark RUNTIME DESTINATION .)
install(FILES ${texts} DESTINATION .)
