# SPDX-License-Identifier: MIT
# What the Windows ZIP holds: the program and its licence.
install(TARGETS fragmark)
install(FILES LICENSE TYPE DOC)
