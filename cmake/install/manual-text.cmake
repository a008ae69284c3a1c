# SPDX-License-Identifier: MIT
# The manual as plain text for a Windows player: formatted without hyphenation,
# and without the header and footer lines of a Unix manual page, which name its
# section ("FRAGMARK(6)", "Games Manual") to a reader who has no man:
#     cmake -D GROFF=groff -D PAGE=fragmark.6 -D OUTPUT=manual.txt -P manual-text.cmake
# Plain text with no overstriking, escape sequences or page breaks; nothing in
# it depends on when or where it was made.
execute_process(
    COMMAND "${GROFF}" -man -Tascii -P-cbou -rcR=1 -rHY=0 "${PAGE}"
    OUTPUT_VARIABLE text
    COMMAND_ERROR_IS_FATAL ANY
)
string(STRIP "${text}" text)
string(FIND "${text}" "\n" header_end)
string(FIND "${text}" "\n" footer_start REVERSE)
math(EXPR body_length "${footer_start} - ${header_end}")
string(SUBSTRING "${text}" ${header_end} ${body_length} text)
string(STRIP "${text}" text)
file(WRITE "${OUTPUT}" "${text}\n")
