# SPDX-License-Identifier: MIT
"""The Windows packages signed with a throwaway certificate made here: cpack signs the
program before it packs it, in the ZIP and in the installer, and then the installer
itself; osslsigncode verifies each signature, made at SOURCE_DATE_EPOCH; two signings
give the same bytes; and the signed program plays the exchange under wine."""

import datetime
import os
import pathlib
import subprocess
import tempfile
import unittest
import zipfile

from harness import assert_plays_typical_session, require_tool
from wine_prefix import WINE, start_server, stop_server

CPACK = os.environ["CPACK"]
BUILD_DIR = pathlib.Path(os.environ["FRAGMARK_BUILD_DIR"])
OPENSSL = require_tool("openssl")
OSSLSIGNCODE = require_tool("osslsigncode")
MSIEXTRACT = require_tool("msiextract")
require_tool("wixl")
require_tool("faketime")
SOURCE_DATE_EPOCH = int(os.environ["FRAGMARK_SOURCE_DATE_EPOCH"])
SIGNING_TIME = datetime.datetime.fromtimestamp(SOURCE_DATE_EPOCH, datetime.timezone.utc) \
    .strftime("Signing time: %b %d %H:%M:%S %Y GMT")

setUpModule = start_server
tearDownModule = stop_server


def package(output: pathlib.Path, **signing: str) -> subprocess.CompletedProcess:
    environment = {name: value for name, value in os.environ.items() if not name.startswith("FRAGMARK_WINDOWS_SIGNING")}
    environment.update(SOURCE_DATE_EPOCH=str(SOURCE_DATE_EPOCH), TZ="UTC0", **signing)
    return subprocess.run([CPACK, "-B", str(output), "--config", str(BUILD_DIR / "CPackConfig.cmake")],
                          env=environment, capture_output=True, text=True, check=False)


class WindowsSigningTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        work = pathlib.Path(cls.work.name)
        cls.certificate, cls.key = work / "certificate.pem", work / "key.pem"
        subprocess.run([OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=Fragmark signing test", "-addext", "extendedKeyUsage=codeSigning",
                        "-keyout", str(cls.key), "-out", str(cls.certificate)], check=True, capture_output=True)
        signing = {"FRAGMARK_WINDOWS_SIGNING_CERT": str(cls.certificate),
                   "FRAGMARK_WINDOWS_SIGNING_KEY": str(cls.key)}
        cls.signings = []
        for name in ("first", "second"):
            result = package(work / name, **signing)
            if result.returncode != 0:
                raise AssertionError(result.stdout + result.stderr)
            (archive,) = (work / name).glob("*.zip")
            (msi,) = (work / name).glob("*.msi")
            with zipfile.ZipFile(archive) as zip_file:
                zip_file.extractall(work / name / "unpacked")
            (program,) = (work / name / "unpacked").glob("*/fragmark.exe")
            subprocess.run([MSIEXTRACT, "-C", str(work / name / "installed"), str(msi)], check=True,
                           capture_output=True)
            (installed,) = (work / name / "installed").rglob("fragmark.exe")
            cls.signings.append({"ZIP": archive, "installer": msi, "program in the ZIP": program,
                                 "program in the installer": installed})
        cls.work_folder = work

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_every_program_and_installer_is_signed_at_the_release_date(self):
        for what in ("program in the ZIP", "program in the installer", "installer"):
            with self.subTest(what):
                result = subprocess.run([OSSLSIGNCODE, "verify", "-CAfile", str(self.certificate),
                                         "-in", str(self.signings[0][what])],
                                        capture_output=True, text=True, check=False)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("Subject: /CN=Fragmark signing test", result.stdout)
                self.assertIn(SIGNING_TIME, result.stdout)

    def test_two_signings_give_the_same_bytes(self):
        first, second = self.signings
        for what in first:
            with self.subTest(what):
                self.assertTrue(first[what].read_bytes() == second[what].read_bytes(), f"the {what} differs")

    def test_signed_program_runs(self):
        assert_plays_typical_session(self, self.signings[0]["program in the ZIP"], runner=WINE, line_end=b"\r\n")

    def test_a_key_without_its_certificate_is_refused(self):
        result = package(self.work_folder / "refused", FRAGMARK_WINDOWS_SIGNING_KEY=str(self.key))
        self.assertNotEqual(result.returncode, 0)
        # CMake wraps its messages' lines.
        self.assertIn("FRAGMARK_WINDOWS_SIGNING_KEY is set but FRAGMARK_WINDOWS_SIGNING_CERT is not",
                      " ".join((result.stdout + result.stderr).split()))


if __name__ == "__main__":
    unittest.main()
