# SPDX-License-Identifier: MIT
"""CPack's ZIP for Windows: one folder with the program, a readme for players, the
licence and the manual as plain text with CRLF line ends, and the unpacked program
plays the exchange under wine."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest
import zipfile

from harness import assert_plays_typical_session, text
from wine_prefix import WINE, start_server, stop_server, windows_lines

CPACK = os.environ["CPACK"]
BUILD_DIR = os.environ["FRAGMARK_BUILD_DIR"]
SOURCE_DIR = pathlib.Path(__file__).resolve().parent.parent
FILES = {"fragmark.exe", "README.txt", "LICENSE.txt", "fragmark-manual.txt"}

setUpModule = start_server
tearDownModule = stop_server


class WindowsZipTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        packages = pathlib.Path(cls.work.name)
        subprocess.run([CPACK, "-B", str(packages), "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        (archive,) = packages.glob("*.zip")
        with zipfile.ZipFile(archive) as zip_file:
            cls.names = zip_file.namelist()
            zip_file.extractall(packages / "unpacked")
        cls.top = archive.name.removesuffix(".zip")
        cls.folder = packages / "unpacked" / cls.top

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_one_folder_holds_the_program_and_its_texts(self):
        self.assertEqual(sorted(self.names), sorted(f"{self.top}/{name}" for name in FILES))

    def test_every_text_has_crlf_line_ends(self):
        for name in sorted(FILES - {"fragmark.exe"}):
            with self.subTest(name):
                data = (self.folder / name).read_bytes()
                self.assertTrue(data.endswith(b"\r\n"), text(data[-80:]))
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "a line ends in LF alone")
                self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), "a line ends in CR alone")

    def test_licence_is_the_projects(self):
        self.assertEqual(text((self.folder / "LICENSE.txt").read_bytes()),
                         text(windows_lines((SOURCE_DIR / "LICENSE").read_bytes())))

    def test_readme_is_for_players(self):
        readme = (self.folder / "README.txt").read_bytes().decode("ascii")
        # What a player who has just unpacked the ZIP needs, and nothing of the build.
        for what in ("double-click fragmark.exe", "SmartScreen", '"Inactive"', "close button",
                     "Ctrl+C", "fragmark.exe < scores.txt", "echo 10 20 30 | fragmark.exe",
                     "LICENSE.txt", "fragmark-manual.txt"):
            with self.subTest(names=what):
                self.assertIn(what, " ".join(readme.split()))
        for what in ("CMake", "cmake", "Debian", "```", "](", "## ", "**"):
            with self.subTest(lacks=what):
                self.assertNotIn(what, readme)

    def test_manual_is_plain_text(self):
        manual = (self.folder / "fragmark-manual.txt").read_bytes()
        # The page itself, with no header or footer naming a Unix manual's section.
        self.assertTrue(manual.startswith(b"NAME\r\n       fragmark - average frags per game, and a ranking chart\r\n"),
                        text(manual[:80]))
        self.assertTrue(manual.endswith(b"\r\nAUTHOR\r\n       Orvald <orvald@example.org>\r\n"),
                        text(manual[-80:]))
        for unix_only in (b"FRAGMARK(6)", b"Games Manual"):
            with self.subTest(lacks=unix_only):
                self.assertNotIn(unix_only, manual)
        # No word is broken at the end of a line ("argu-" / "ments").
        self.assertIsNone(re.search(rb"[A-Za-z]-\r\n", manual), "a word is hyphenated")
        # No troff requests, overstriking or terminal escape sequences.
        self.assertNotIn(b"\n.", manual)
        self.assertNotIn(b"\b", manual)
        self.assertNotIn(b"\x1b", manual)
        manual.decode("ascii")

    def test_unpacked_program_runs(self):
        program = self.folder / "fragmark.exe"
        assert_plays_typical_session(self, program, runner=WINE, line_end=b"\r\n")


if __name__ == "__main__":
    unittest.main()
