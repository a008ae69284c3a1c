# SPDX-License-Identifier: MIT
"""CPack's ZIP for Windows: one folder with the program, a readme, the licence and the
manual as plain text, and the unpacked program runs under wine."""

import os
import pathlib
import subprocess
import tempfile
import unittest
import zipfile

from harness import TYPICAL_TRANSCRIPT, text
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

    def test_texts_open_as_they_are(self):
        self.assertEqual((self.folder / "LICENSE.txt").read_bytes(), (SOURCE_DIR / "LICENSE").read_bytes())
        self.assertEqual((self.folder / "README.txt").read_bytes(), (SOURCE_DIR / "README.md").read_bytes())
        manual = (self.folder / "fragmark-manual.txt").read_bytes()
        self.assertTrue(manual.startswith(b"FRAGMARK(6)"), text(manual[:80]))
        self.assertIn(b"\nNAME\n       fragmark - average frags per game, and a ranking chart\n", manual)
        # Plain text: no troff requests, overstriking or terminal escape sequences.
        self.assertNotIn(b"\n.", manual)
        self.assertNotIn(b"\b", manual)
        self.assertNotIn(b"\x1b", manual)
        manual.decode("ascii")

    def test_unpacked_program_runs(self):
        program = self.folder / "fragmark.exe"
        result = subprocess.run([WINE, str(program)], input=b"10\n20\n30\n", capture_output=True,
                                timeout=30, check=False)
        self.assertEqual(text(result.stdout), text(windows_lines(TYPICAL_TRANSCRIPT)))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
