# SPDX-License-Identifier: MIT
"""As a person at a console: what is on screen while the program waits, and when it waits."""

import os
import select
import subprocess
import time
import unittest

from harness import COMMAND, LABELS, text, transcript

FIRST, SECOND, THIRD = LABELS
END = None
QUIET_SECONDS = 0.3  # how long "nothing more comes" is watched
ANSWER_SECONDS = 10  # generous, for slow or loaded machines

# (name, average, steps): each step is what the player types, then how far the
# output must get before the program waits again: up to a label, or END when
# it finishes with its input still open.
SESSIONS = [
    ("one score per line", 20, [(b"", FIRST), (b"10\n", SECOND), (b"20\n", THIRD), (b"30\n", END)]),
    ("blank lines are passed over", 8, [(b"", FIRST), (b"\n \n\t\n", FIRST), (b"7\n8\n9\n", END)]),
    ("a number can span two writes", 4, [(b"", FIRST), (b"1", FIRST), (b"2\n", SECOND), (b"0 0\n", END)]),
    ("three scores on the first line", 20, [(b"10 20 30\n", END)]),
    ("08 gives two scores", 4, [(b"08\n", THIRD), (b"5\n", END)]),
    ("a failed first read waits no more", 0, [(b"", FIRST), (b"abc\n", END)]),
    ("a failed second read waits no more", 3, [(b"10\n", SECOND), (b"x\n", END)]),
]


class Console:
    """The program on live pipes, its output read as it comes."""

    def __init__(self):
        self.process = subprocess.Popen(
            COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )
        self.output = b""

    def type(self, keys: bytes):
        if keys:
            self.process.stdin.write(keys)
            self.process.stdin.flush()

    def read(self, seconds: float, wanted: int) -> bool:
        """Reads until `wanted` bytes in all have come or `seconds` pass; False at end of output."""
        deadline = time.monotonic() + seconds
        stdout = self.process.stdout.fileno()
        while len(self.output) < wanted:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([stdout], [], [], left)[0]:
                return True
            chunk = os.read(stdout, 65536)
            if not chunk:
                return False
            self.output += chunk
        return True

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()


class LivePipesTest(unittest.TestCase):
    maxDiff = None

    def test_sessions(self):
        for name, average, steps in SESSIONS:
            with self.subTest(name):
                console = Console()
                try:
                    self.play(console, transcript(average), steps)
                finally:
                    console.close()

    def play(self, console: Console, expected: bytes, steps):
        for keys, label in steps:
            console.type(keys)
            if label is END:
                console.read(ANSWER_SECONDS, len(expected) + 1)
                self.assertEqual(text(console.output), text(expected))
                self.assertEqual(console.process.wait(ANSWER_SECONDS), 0)
                self.assertEqual(console.process.stderr.read(), b"")
                return
            shown = expected[: expected.index(label) + len(label)]
            console.read(ANSWER_SECONDS, len(shown))
            self.assertEqual(text(console.output), text(shown), f"after typing {keys!r}")
            console.read(QUIET_SECONDS, len(shown) + 1)
            self.assertEqual(text(console.output), text(shown), f"it must wait after {keys!r}")
            self.assertIsNone(console.process.poll(), f"it must wait after {keys!r}")
        self.fail("a session must end with END")


if __name__ == "__main__":
    unittest.main()
