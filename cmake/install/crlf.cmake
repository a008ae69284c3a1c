# SPDX-License-Identifier: MIT
# Copies a text file with CRLF line ends, as Windows programs expect, whatever
# line ends it had (a checkout may have converted them already):
#     cmake -D INPUT=text -D OUTPUT=text.txt -P crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
