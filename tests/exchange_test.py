# SPDX-License-Identifier: MIT
"""The whole exchange through a pipe: transcript, number syntax, averages, write errors."""

import fcntl
import os
import resource
import signal
import tempfile
import unittest

from harness import (RUNNER, TYPICAL_INPUT, TYPICAL_TRANSCRIPT, assert_plays_typical_session, preloaded, run,
                     text, transcript)
from score_table import SCORES

SHORT_WRITES = os.environ.get("FRAGMARK_SHORT_WRITES", "")
# Huge input must be read in large blocks, as a buffer of the page's size at least
# reads it: reading it byte by byte, or in a few bytes at a time, makes it slow.
HUGE_INPUT = b"\n" * 2**22 + b"10 20 30\n"
BLOCK = 4096

def read_calls() -> int:
    """The read system calls of this process and of the children that it has reaped."""
    with open("/proc/self/io", encoding="ascii") as counters:
        return next(int(line.split()[1]) for line in counters if line.startswith("syscr:"))


class ExchangeTest(unittest.TestCase):
    maxDiff = None

    def test_typical_session(self):
        assert_plays_typical_session(self)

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
                assert_plays_typical_session(self, env=environment)

    def test_empty_device_as_standard_input(self):
        with open(os.devnull, "rb") as empty:
            result = run(None, stdin=empty)
        self.assertEqual(text(result.stdout), text(transcript(0)))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_arguments_are_ignored(self):
        assert_plays_typical_session(self, arguments=["--help", "-v", "5"])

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
                    result = run(TYPICAL_INPUT, capture=False, **redirection)
                    self.assertEqual(text(result.stderr), f"fragmark: write error: {reason}\n")
                    self.assertEqual(result.returncode, 1)

    def test_output_that_fails_only_near_the_end_fails(self):
        # A file size limit lets the first writes through and cuts the last one short.
        limit = len(TYPICAL_TRANSCRIPT) - 100

        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with tempfile.TemporaryFile() as output:
            result = run(TYPICAL_INPUT, capture=False, stdout=output, preexec_fn=limit_file_size)
            output.seek(0)
            self.assertEqual(text(output.read()), text(TYPICAL_TRANSCRIPT[:limit]))
        self.assertEqual(text(result.stderr), "fragmark: write error: File too large\n")
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    unittest.main()
