# SPDX-License-Identifier: MIT
"""Input that cannot be read: the exchange is still written whole, then the error is reported."""

import errno
import os
import tempfile
import unittest

from harness import TYPICAL_INPUT, preloaded, run, text, transcript

FAILING_READ = os.environ.get("FRAGMARK_FAILING_READ", "")
UNDER_WASI = os.environ.get("FRAGMARK_SYSTEM_PROCESSOR") == "wasm32"
# How the C library words each reason: glibc, or the musl wording of WASI's libc.
REASONS = {
    errno.EIO: "I/O error" if UNDER_WASI else "Input/output error",
    errno.EPERM: "Operation not permitted",
    # A WASI runtime grants a directory no right to be read at all, so the read
    # is refused before the system is asked.
    errno.EISDIR: "Bad file descriptor" if UNDER_WASI else "Is a directory",
    errno.EBADF: "Bad file descriptor",
    errno.ENOSPC: "No space left on device",
}

# (case, what is typed, bytes of it that can be read before every read fails,
# the errno of the failure, the average printed, whether the failure is seen).
INJECTED = [
    ("at the start", b"10\n20\n30\n", 0, errno.EIO, 0, True),
    # The digits before the failure still count: 12, then no more scores.
    ("in the middle of a number", b"12345\n20\n30\n", 2, errno.EIO, 4, True),
    ("between scores", b"10\n20\n30\n", 3, errno.EIO, 3, True),
    ("before the last digit", b"10\n20\n30\n", 7, errno.EIO, 11, True),
    # Nothing after the third score is read, so a failure there goes unseen.
    ("after the third score", b"10\n20\n30\n", 9, errno.EIO, 20, False),
    # errno 1 is a reason like any other, not a missing one.
    ("with EPERM", b"10\n20\n30\n", 0, errno.EPERM, 0, True),
]


def read_error(reason: int) -> bytes:
    return f"fragmark: read error: {REASONS[reason]}\n".encode("ascii")


class ReadErrorTest(unittest.TestCase):
    maxDiff = None

    def assert_run(self, result, average: int, stderr: bytes):
        self.assertEqual(text(result.stdout), text(transcript(average)))
        self.assertEqual(text(result.stderr), text(stderr))
        self.assertEqual(result.returncode, 1 if stderr else 0)

    def test_standard_input_that_is_no_file_to_read(self):
        def close_standard_input():
            os.close(0)

        with tempfile.TemporaryDirectory() as directory:
            descriptor = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
            try:
                sources = {
                    "a directory": ({"stdin": descriptor}, errno.EISDIR),
                    "closed": ({"preexec_fn": close_standard_input}, errno.EBADF),
                }
                for name, (source, reason) in sources.items():
                    with self.subTest(name):
                        self.assert_run(run(None, **source), 0, read_error(reason))
            finally:
                os.close(descriptor)

    def preloaded(self, readable_bytes: int, failure: int = errno.EIO) -> dict:
        """The environment of a run whose reads of standard input fail with `failure`
        after `readable_bytes`."""
        failing = dict(FRAGMARK_READ_FAILS_AFTER=str(readable_bytes), FRAGMARK_READ_FAILS_WITH=str(failure))
        if UNDER_WASI:
            # The runner cuts the module's reads short itself.
            return dict(os.environ, **failing)
        environment = preloaded(FAILING_READ, **failing)
        if environment is None:
            self.skipTest("only a dynamically linked build run directly can be given a failing read")
        return environment

    def test_read_that_fails(self):
        for case, typed, readable_bytes, failure, average, seen in INJECTED:
            with self.subTest(case):
                self.assert_run(run(typed, env=self.preloaded(readable_bytes, failure)), average,
                                read_error(failure) if seen else b"")

    def test_read_and_write_that_both_fail(self):
        with open("/dev/full", "wb") as full_device:
            result = run(TYPICAL_INPUT, capture=False, stdout=full_device, env=self.preloaded(0))
        write_error = f"fragmark: write error: {REASONS[errno.ENOSPC]}\n".encode("ascii")
        self.assertEqual(text(result.stderr), text(read_error(errno.EIO) + write_error))
        self.assertEqual(result.returncode, 1)


if __name__ == "__main__":
    unittest.main()
