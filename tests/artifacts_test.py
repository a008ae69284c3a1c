# SPDX-License-Identifier: MIT
"""Two builds of this commit, from fresh clones with the README's own commands, give the
same bytes; and the .deb is one that lintian accepts, laid out as Debian lays out games."""

import gzip
import json
import os
import pathlib
import re
import subprocess
import tarfile
import tempfile
import unittest

from harness import require_tool

GIT = require_tool("git")
DPKG_DEB = require_tool("dpkg-deb")
LINTIAN = require_tool("lintian")
DPKG_PARSECHANGELOG = require_tool("dpkg-parsechangelog")
require_tool("x86_64-w64-mingw32-g++")
SOURCE = pathlib.Path(__file__).resolve().parent.parent
README = (SOURCE / "README.md").read_text(encoding="utf-8")
VERSION = os.environ["FRAGMARK_VERSION"]

# The README's commands for the release binary, the Linux packages and the Windows ZIP.
COMMANDS = (
    "cmake --preset release && cmake --build --preset release",
    "(umask 022 && cmake --workflow --preset packages)",
    "(umask 022 && cmake --workflow --preset windows-packages)",
)
# What each build makes, as patterns under its clone; each matches one file.
ARTIFACTS = (
    "build/release/fragmark",
    "build/packages/*.deb",
    "build/packages/*.tar.gz",
    "build/windows-packages/fragmark.exe",
    "build/windows-packages/*.zip",
)
# Two builds that differ in all that a build must not depend on: the folder's
# name and length, the time, the time zone, the locale and the umask.
BUILDS = (
    {"folder": "a", "TZ": "UTC", "LC_ALL": "C", "umask": "022"},
    {"folder": "a-build-folder-of-another-name-and-length", "TZ": "Asia/Kathmandu",
     "LC_ALL": "C.UTF-8", "umask": "002"},
)


def build(clone: pathlib.Path, variation: dict) -> None:
    environment = {name: value for name, value in os.environ.items()
                   if name != "SOURCE_DATE_EPOCH" and not name.startswith("LC_")}
    environment.update(TZ=variation["TZ"], LC_ALL=variation["LC_ALL"])
    subprocess.run([GIT, "clone", "--quiet", str(SOURCE), str(clone)], check=True)
    for command in COMMANDS:
        subprocess.run(["sh", "-c", f"umask {variation['umask']} && {command}"], cwd=clone,
                       env=environment, check=True, stdout=subprocess.DEVNULL)


def artifact(clone: pathlib.Path, pattern: str) -> pathlib.Path:
    (path,) = clone.glob(pattern)
    return path


class ArtifactsTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.clones = [pathlib.Path(cls.work.name) / variation["folder"] for variation in BUILDS]
        for clone, variation in zip(cls.clones, BUILDS):
            build(clone, variation)
        cls.deb = artifact(cls.clones[0], "build/packages/*.deb")
        cls.tarball = artifact(cls.clones[0], "build/packages/*.tar.gz")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_commands_are_the_readmes(self):
        for command in COMMANDS:
            with self.subTest(command):
                self.assertIn(f"\n    {command}", README)

    def test_both_builds_give_the_same_bytes(self):
        for pattern in ARTIFACTS:
            with self.subTest(pattern):
                first, second = (artifact(clone, pattern) for clone in self.clones)
                self.assertEqual(first.name, second.name)
                self.assertTrue(first.read_bytes() == second.read_bytes(),
                                f"{first.name} differs between the two builds")

    def test_lintian_reports_no_error_and_no_warning(self):
        result = subprocess.run([LINTIAN, "--pedantic", "--display-info", "--fail-on",
                                 "error,warning", str(self.deb)],
                                capture_output=True, text=True, check=False)
        self.assertEqual(re.findall(r"(?m)^[EW]: .*$", result.stdout), [])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_every_lintian_override_gives_its_reason(self):
        lines = (SOURCE / "packaging" / "lintian-overrides").read_text(encoding="utf-8").split("\n")
        for number, line in enumerate(lines):
            if line and not line.startswith("#"):
                with self.subTest(line):
                    self.assertGreater(number, 0)
                    self.assertRegex(lines[number - 1], r"^# \S")

    def test_deb_places_things_as_debian_places_games(self):
        listing = subprocess.run([DPKG_DEB, "--contents", str(self.deb)], capture_output=True,
                                 text=True, check=True).stdout
        files = sorted(re.findall(r"(?m)^-(\S+) \S+\s+\d+ \S+ \S+ \./(\S+)$", listing))
        self.assertEqual(files, [
            ("rw-r--r--", "usr/share/doc/fragmark/changelog.gz"),
            ("rw-r--r--", "usr/share/doc/fragmark/copyright"),
            ("rw-r--r--", "usr/share/lintian/overrides/fragmark"),
            ("rw-r--r--", "usr/share/man/man6/fragmark.6.gz"),
            ("rwxr-xr-x", "usr/games/fragmark"),
        ])
        field = subprocess.run([DPKG_DEB, "--field", str(self.deb), "Section"],
                               capture_output=True, text=True, check=True).stdout
        self.assertEqual(field, "games\n")

    def test_compressed_as_gzip_9n_does(self):
        for name in ("share/man/man6/fragmark.6.gz", "share/doc/fragmark/changelog.gz"):
            with self.subTest(name):
                header = self.tarball_member(name)[:10]
                self.assertEqual(header[3] & 0x08, 0, "the file name is stored")
                self.assertEqual(header[4:8], b"\0\0\0\0", "a time stamp is stored")
                self.assertEqual(header[8], 2, "not compressed at the highest level")

    def test_page_is_the_source(self):
        self.assertEqual(gzip.decompress(self.tarball_member("share/man/man6/fragmark.6.gz")),
                         (SOURCE / "doc" / "fragmark.6").read_bytes())

    def test_changelog_is_this_release_on_its_date(self):
        changelog = pathlib.Path(self.work.name) / "changelog"
        changelog.write_bytes(gzip.decompress(self.tarball_member("share/doc/fragmark/changelog.gz")))
        release = re.search(r"(?m)^\* Version (\S+) \((\S+)\)$",
                            (SOURCE / "NEWS").read_text(encoding="utf-8"))
        presets = json.loads((SOURCE / "CMakePresets.json").read_text(encoding="utf-8"))
        (reproducible,) = (preset for preset in presets["configurePresets"]
                           if preset["name"] == "reproducible")

        def field(name: str) -> str:
            return subprocess.run([DPKG_PARSECHANGELOG, "--file", str(changelog), "--show-field",
                                   name], capture_output=True, text=True, check=True).stdout

        self.assertEqual(release.group(1), VERSION)
        self.assertEqual(field("Version"), f"{VERSION}\n")
        # The packages' time stamps are the release's date, midnight UTC.
        self.assertEqual(field("Timestamp"), reproducible["environment"]["SOURCE_DATE_EPOCH"] + "\n")
        date = subprocess.run(["date", "--utc", "--date", f"@{field('Timestamp')}", "+%F"],
                              capture_output=True, text=True, check=True).stdout
        self.assertEqual(date, release.group(2) + "\n")

    def test_copyright_is_dep5_with_the_licence(self):
        copyright_file = self.tarball_member("share/doc/fragmark/copyright").decode("utf-8")
        licence = (SOURCE / "LICENSE").read_text(encoding="utf-8")
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2026 The Fragmark developers\nLicense: Expat\n",
                      copyright_file)
        permission = licence[licence.index("Permission"):].rstrip("\n")
        indented = "\n".join(" " + line if line else " ." for line in permission.split("\n"))
        self.assertTrue(copyright_file.endswith(indented + "\n"))

    def test_tarball_holds_the_debs_files_under_its_top_folder(self):
        listing = subprocess.run([DPKG_DEB, "--contents", str(self.deb)], capture_output=True,
                                 text=True, check=True).stdout
        deb_files = set(re.findall(r"(?m)^-\S+ .* \./usr/(\S+)$", listing))
        top = self.tarball.name.removesuffix(".tar.gz")
        with tarfile.open(self.tarball) as tarball:
            tar_files = {member.name for member in tarball if member.isfile()}
        self.assertEqual(tar_files, {f"{top}/{name}" for name in deb_files})

    def tarball_member(self, name: str) -> bytes:
        top = self.tarball.name.removesuffix(".tar.gz")
        with tarfile.open(self.tarball) as tarball:
            return tarball.extractfile(f"{top}/{name}").read()


if __name__ == "__main__":
    unittest.main()
