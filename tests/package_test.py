# SPDX-License-Identifier: MIT
"""CPack's .deb and .tar.gz hold the program and its manual page, and the packaged program runs."""

import os
import pathlib
import subprocess
import tarfile
import tempfile
import unittest

from harness import TYPICAL_TRANSCRIPT, require_tool

DPKG_DEB = require_tool("dpkg-deb")
CPACK = os.environ["CPACK"]
BUILD_DIR = os.environ["FRAGMARK_BUILD_DIR"]
VERSION = os.environ["FRAGMARK_VERSION"]


class PackageTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.packages = pathlib.Path(cls.work.name)
        subprocess.run([CPACK, "-B", str(cls.packages), "--config",
                        os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        (cls.deb,) = cls.packages.glob("*.deb")
        (cls.tarball,) = cls.packages.glob("*.tar.gz")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def dpkg_deb(self, option: str, *arguments: str) -> str:
        return subprocess.run([DPKG_DEB, option, str(self.deb), *arguments], capture_output=True,
                              text=True, check=True).stdout

    def test_deb_holds_the_program_and_its_page(self):
        listing = self.dpkg_deb("--contents")
        self.assertRegex(listing, r"(?m)^-rwxr-xr-x \S+\s+\d+ \S+ \S+ \./usr/bin/fragmark$")
        self.assertRegex(listing, r"(?m)^-rw-r--r-- \S+\s+\d+ \S+ \S+ \./usr/share/man/man6/fragmark\.6$")

    def test_deb_control_fields(self):
        def field(name: str) -> str:
            return self.dpkg_deb("--field", name).rstrip("\n")

        self.assertEqual(field("Package"), "fragmark")
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Section"), "games")
        self.assertRegex(field("Maintainer"), r"^.+ <[^@\s]+@[^@\s]+>$")
        self.assertRegex(field("Description"), r"^\S.*\n \S")  # a summary and a long text

    def test_tarball_holds_the_program_and_its_page(self):
        top = self.tarball.name.removesuffix(".tar.gz")
        with tarfile.open(self.tarball) as tarball:
            names = tarball.getnames()
        self.assertIn(f"{top}/bin/fragmark", names)
        self.assertIn(f"{top}/share/man/man6/fragmark.6", names)

    def test_packaged_program_runs_and_shows_this_version(self):
        root = self.packages / "root"
        self.dpkg_deb("--extract", str(root))
        result = subprocess.run([str(root / "usr" / "bin" / "fragmark")], input=b"10\n20\n30\n",
                                capture_output=True, check=False, timeout=10)
        self.assertEqual(result.stdout, TYPICAL_TRANSCRIPT)
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"\t\tFragmark v%s\n" % VERSION.encode()))


if __name__ == "__main__":
    unittest.main()
