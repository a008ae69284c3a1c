# SPDX-License-Identifier: MIT
"""The Windows build under wine: the typical session and the score table, with CRLF line ends."""

import os
import subprocess
import unittest

from harness import TYPICAL_TRANSCRIPT, run, text, transcript, require_tool
from exchange_test import SCORES

WINE = require_tool("wine")
WINESERVER = require_tool("wineserver")
# A wine prefix of the build's own, and none of wine's diagnostics on the error stream.
os.environ.update(
    WINEPREFIX=os.path.join(os.environ["FRAGMARK_BUILD_DIR"], "wineprefix"),
    WINEDEBUG="-all",
    WINEDLLOVERRIDES="mscoree,mshtml=",
)


def windows_lines(data: bytes) -> bytes:
    return data.replace(b"\n", b"\r\n")


def setUpModule():
    # One wine server for the whole module, started away from the test's pipes:
    # a server or service that a run starts would keep that run's pipes open.
    # The first start also sets the prefix up, and reports on it.
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    subprocess.run([WINESERVER, "--persistent"], timeout=60, check=True, **quiet)
    subprocess.run([WINE, "cmd", "/c", "exit"], timeout=300, check=True, **quiet)


def tearDownModule():
    subprocess.run([WINESERVER, "--kill"], timeout=60, check=False)


class WindowsTest(unittest.TestCase):
    maxDiff = None

    def assert_session(self, typed: bytes, expected: bytes):
        result = run(typed, runner=[WINE])
        self.assertEqual(text(result.stdout), text(windows_lines(expected)))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_typical_session(self):
        self.assert_session(b"10\n20\n30\n", TYPICAL_TRANSCRIPT)

    def test_scores(self):
        for typed, average in SCORES:
            for line_ends, keys in (("LF", typed), ("CRLF", windows_lines(typed))):
                with self.subTest(typed=text(typed[:60]), line_ends=line_ends):
                    self.assert_session(keys, transcript(average))


if __name__ == "__main__":
    unittest.main()
