# SPDX-License-Identifier: MIT
"""The Windows build under wine, its streams redirected: the typical session and the
score table, with CRLF line ends, and the program ends at once.  Each build runs under
wine's loader for its own processor, in a 64-bit prefix: the 32-bit build under WoW64."""

import os
import pathlib
import unittest

from harness import assert_plays_typical_session, run, text, transcript
from score_table import SCORES
from wine_prefix import WINE, start_server, stop_server, windows_lines

setUpModule = start_server
tearDownModule = stop_server


class WindowsTest(unittest.TestCase):
    maxDiff = None

    def assert_session(self, typed: bytes, expected: bytes):
        result = run(typed, runner=WINE)
        self.assertEqual(text(result.stdout), text(windows_lines(expected)))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_runs_under_the_loader_of_its_processor(self):
        processor = os.environ["FRAGMARK_SYSTEM_PROCESSOR"]
        self.assertEqual(pathlib.Path(WINE[-1]).name, {"x86_64": "wine64", "i686": "wine"}[processor])
        if processor == "i686":
            # WoW64's own system folder, where a 64-bit prefix keeps the 32-bit DLLs.
            windows = pathlib.Path(os.environ["WINEPREFIX"], "drive_c", "windows")
            self.assertTrue((windows / "syswow64" / "kernel32.dll").is_file(), "the prefix has no WoW64")

    def test_typical_session(self):
        assert_plays_typical_session(self, runner=WINE, line_end=b"\r\n")

    def test_scores(self):
        for typed, average in SCORES:
            for line_ends, keys in (("LF", typed), ("CRLF", windows_lines(typed))):
                with self.subTest(typed=text(typed[:60]), line_ends=line_ends):
                    self.assert_session(keys, transcript(average))


if __name__ == "__main__":
    unittest.main()
