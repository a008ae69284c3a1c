# SPDX-License-Identifier: MIT
# Copies the script INPUT to OUTPUT without the comment that names its source
# map, which the site does not hold.  cmake -DINPUT=file -DOUTPUT=file -P strip-source-map.cmake
file(READ ${INPUT} script)
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" script "${script}")
file(WRITE ${OUTPUT} "${script}")
