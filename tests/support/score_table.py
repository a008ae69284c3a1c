# SPDX-License-Identifier: MIT
"""The table of inputs and the averages that they give, which every build is run through."""

LONG_DECIMAL = b"123456789012345678901234567890"  # low 16 bits: 2770

# (what the player types, the average printed).  Through a pipe nothing is
# echoed, so the whole standard output is the transcript with that average.
SCORES = [
    # Plain decimal and the arithmetic of the average.
    (b"10\n20\n30\n", 20),
    (b"10\n10\n11\n", 10),  # 10.33 truncated
    (b"-1\n-1\n-2\n", -1),  # -1.33 truncated toward zero, not down to -2
    (b"-10\n-10\n-11\n", -10),
    (b"0\n0\n0\n", 0),
    (b"+9\n+9\n+9\n", 9),
    (b"-0\n3\n3\n", 2),
    # The 16-bit limits: the sum is formed wider, so it does not overflow.
    (b"32767\n32767\n32767\n", 32767),
    (b"-32768\n-32768\n-32768\n", -32768),
    (b"32767\n32767\n-32768\n", 10922),
    # No range check: the low 16 bits of any number, and the reads go on.
    (b"32768\n32768\n32768\n", -32768),
    (b"65535\n65535\n65535\n", -1),
    (b"65536\n3\n3\n", 2),
    (b"99999\n99999\n99999\n", -31073),
    (b"-32769\n-32769\n-32769\n", 32767),
    (b"%s\n%s\n%s\n" % (LONG_DECIMAL, LONG_DECIMAL, LONG_DECIMAL), 2770),
    (b"-%s\n3\n3\n" % LONG_DECIMAL, -921),  # (-2770 + 6) / 3 toward zero
    (b"0x123456789ABCDEF0123\n0x123\n0X123\n", 0x123),
    (b"0177777\n0177777\n0177777\n", -1),  # octal 65535
    (b"0" * 100 + b"7\n7\n7\n", 7),
    # Bases from the prefix.
    (b"010\n010\n010\n", 8),
    (b"0x1F\n0X1f\n0x1f\n", 31),
    (b"0xA\n0xb\n0xC\n", 11),
    (b"0xa\n0xd\n0xe\n", 12),  # (10 + 13 + 14) / 3
    (b"-0x10\n-010\n-8\n", -10),
    (b"+0x1e\n0\n0\n", 10),
    # A digit that cannot continue the number is left for the next read.
    (b"08\n1\n", 3),  # 0, 8, 1
    (b"09\n0\n", 3),  # 0, 9, 0
    (b"018\n3\n", 4),  # octal 1, then 8, then 3
    (b"-08\n1\n", 3),  # -0, 8, 1
    (b"0x1Fg\n30\n30\n", 10),  # 31, then g fails the second read
    # Several scores on one line, and white space of every kind between them.
    (b"10 20 30\n", 20),
    (b"10 20 30", 20),  # input ends right after the last digit
    (b"\n\n \t\v\f\r\n30\r\n\n30\t30 ", 30),
    (b"10 20 30 40 50 60\n", 20),  # text after the third score is ignored
    # Failed reads score 0, and every later read fails too.
    (b"", 0),
    (b"\n\n\n", 0),
    (b"abc\n", 0),
    (b"abc\n30\n30\n", 0),
    (b"10\nabc\n20\n", 3),
    (b"10\n20\nabc\n", 10),
    (b"10\n20\n", 10),  # input ends before the third score
    (b"1\n1\nx\n", 0),  # a failed read scores 0: (1 + 1 + 0) / 3
    (b"- 30\n30\n30\n", 0),  # a sign must be followed by a digit
    (b"+\n30\n30\n30\n", 0),
    (b"++5\n5\n5\n", 0),
    (b"--5\n5\n5\n", 0),
    (b"0x\n30\n30\n", 0),  # "0x" needs a hexadecimal digit
    (b"0xg\n30\n30\n", 0),
    (b"30\n0x", 10),
    (b"30\n-", 10),
    # Hostile bytes: none is a digit or white space, whatever a locale may say.
    (b"#" * 2**20 + b"\n", 0),  # a 1 MiB line of junk
    (b"10 20 30\n" + b"#" * 2**20, 20),
    (b"\0\0\0\n", 0),
    (b"10\0 20 30\n", 3),
    (b"\x80\xff\xfe\n", 0),
    (b"\xb2\n", 0),  # a superscript two in Latin-1
    (b"10\xa020 30\n", 3),  # a no-break space in Latin-1
    (b"10\xc2\xa020 30\n", 3),  # the same in UTF-8
    (b"10\r\n20\r\n30\r\n", 20),
    (b"10abc\n20\n30\n", 3),
    (b"12e3 4\n", 4),  # 12, then e fails the second read
]
