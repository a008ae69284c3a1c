# SPDX-License-Identifier: MIT
"""The whole exchange through a pipe: transcript, number syntax, averages, write errors."""

import fcntl
import os
import resource
import signal
import tempfile
import unittest

from harness import RUNNER, TYPICAL_TRANSCRIPT, preloaded, run, text, transcript

SHORT_WRITES = os.environ.get("FRAGMARK_SHORT_WRITES", "")
# Huge input must be read in large blocks, as a buffer of the page's size at least
# reads it: reading it byte by byte, or in a few bytes at a time, makes it slow.
HUGE_INPUT = b"\n" * 2**22 + b"10 20 30\n"
BLOCK = 4096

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


def read_calls() -> int:
    """The read system calls of this process and of the children that it has reaped."""
    with open("/proc/self/io", encoding="ascii") as counters:
        return next(int(line.split()[1]) for line in counters if line.startswith("syscr:"))


class ExchangeTest(unittest.TestCase):
    maxDiff = None

    def test_typical_session(self):
        result = run(b"10\n20\n30\n")
        self.assertEqual(text(result.stdout), text(TYPICAL_TRANSCRIPT))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_scores(self):
        for typed, average in SCORES:
            with self.subTest(typed=text(typed[:60])):
                result = run(typed)
                self.assertEqual(text(result.stdout), text(transcript(average)))
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)

    def test_huge_input_is_read_in_large_blocks(self):
        if os.environ.get("FRAGMARK_SYSTEM_PROCESSOR") == "wasm32":
            self.skipTest("the WebAssembly build reads through its C library's buffer")
        if RUNNER and os.path.basename(RUNNER[0]).startswith("valgrind"):
            self.skipTest("valgrind reads a pipe of its own around each of the program's system calls")
        # The kernel adds a child's reads to its parent's once it is reaped.  A run with
        # empty input counts what the start reads (the loader, a runner), which the
        # huge one reads too.
        def reads(typed: bytes) -> int:
            with tempfile.TemporaryFile() as standard_input:
                standard_input.write(typed)
                standard_input.seek(0)
                before = read_calls()
                result = run(None, stdin=standard_input)
                return read_calls() - before, result

        start, _ = reads(b"")
        total, result = reads(HUGE_INPUT)
        self.assertEqual(text(result.stdout), text(transcript(20)))
        self.assertLessEqual(total - start, len(HUGE_INPUT) // BLOCK + 1,
                             f"{len(HUGE_INPUT)} bytes of input took {total - start} reads")

    def test_writes_that_take_fewer_bytes_than_asked_are_completed(self):
        for at_most in (1, 7, 100):
            with self.subTest(at_most=at_most):
                environment = preloaded(SHORT_WRITES, FRAGMARK_WRITES_AT_MOST=str(at_most))
                if environment is None:
                    self.skipTest("only a dynamically linked build run directly can be given short writes")
                result = run(b"10\n20\n30\n", env=environment)
                self.assertEqual(text(result.stdout), text(TYPICAL_TRANSCRIPT))
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)

    def test_empty_device_as_standard_input(self):
        with open(os.devnull, "rb") as empty:
            result = run(None, stdin=empty)
        self.assertEqual(text(result.stdout), text(transcript(0)))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_arguments_are_ignored(self):
        result = run(b"10\n20\n30\n", arguments=["--help", "-v", "5"])
        self.assertEqual(text(result.stdout), text(TYPICAL_TRANSCRIPT))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_output_that_cannot_be_written_fails(self):
        def close_standard_output():
            os.close(1)

        # A memory file sealed against writing refuses them with EPERM, errno 1.
        sealed = os.memfd_create("sealed", os.MFD_ALLOW_SEALING)
        fcntl.fcntl(sealed, fcntl.F_ADD_SEALS, fcntl.F_SEAL_WRITE)
        with open("/dev/full", "wb") as full_device, open(sealed, "wb") as sealed_file:
            redirections = {
                "full device": ({"stdout": full_device}, "No space left on device"),
                "closed standard output": ({"preexec_fn": close_standard_output}, "Bad file descriptor"),
                "sealed memory file": ({"stdout": sealed_file}, "Operation not permitted"),
            }
            for name, (redirection, reason) in redirections.items():
                with self.subTest(name):
                    result = run(b"10\n20\n30\n", capture=False, **redirection)
                    self.assertEqual(text(result.stderr), f"fragmark: write error: {reason}\n")
                    self.assertEqual(result.returncode, 1)

    def test_output_that_fails_only_near_the_end_fails(self):
        # A file size limit lets the first writes through and cuts the last one short.
        limit = len(TYPICAL_TRANSCRIPT) - 100

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with tempfile.TemporaryFile() as output:
            result = run(b"10\n20\n30\n", capture=False, stdout=output, preexec_fn=limit_file_size)
            output.seek(0)
            self.assertEqual(text(output.read()), text(TYPICAL_TRANSCRIPT[:limit]))
        self.assertEqual(text(result.stderr), "fragmark: write error: File too large\n")
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    unittest.main()
