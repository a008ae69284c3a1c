# SPDX-License-Identifier: MIT
# What a Windows player unpacks: the program and, beside it, texts that
# Windows opens as they are.  No troff page: Windows has no man.
find_program(GROFF groff REQUIRED)

set(manual_text ${PROJECT_BINARY_DIR}/fragmark-manual.txt)
# Plain text with no overstriking, escape sequences or page breaks; nothing in
# it depends on when or where it was made.
add_custom_command(
    OUTPUT ${manual_text}
    COMMAND ${GROFF} -man -Tascii -P-cbou -rcR=1 ${PROJECT_SOURCE_DIR}/doc/fragmark.6 > ${manual_text}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/fragmark.6
    COMMENT "Formatting the manual as plain text"
    VERBATIM
)
add_custom_target(manual_text ALL DEPENDS ${manual_text})

install(TARGETS fragmark RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${manual_text} DESTINATION .)
