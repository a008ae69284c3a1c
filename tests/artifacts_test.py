# SPDX-License-Identifier: MIT
"""Two builds of this commit, from fresh clones with the README's own commands, one of
them as an ordinary user, give the same bytes; every .deb is one that lintian accepts,
laid out as Debian lays out games, with a menu entry and AppStream metainfo that their
validators accept, and every archive member belongs to root."""

import gzip
import json
import os
import pathlib
import pwd
import re
import subprocess
import tarfile
import tempfile
import unittest

from harness import require_tool

GIT = require_tool("git")
DPKG_DEB = require_tool("dpkg-deb")
LINTIAN = require_tool("lintian")
DESKTOP_FILE_VALIDATE = require_tool("desktop-file-validate")
APPSTREAMCLI = require_tool("appstreamcli")
DPKG_PARSECHANGELOG = require_tool("dpkg-parsechangelog")
require_tool("x86_64-w64-mingw32-g++")
SOURCE = pathlib.Path(__file__).resolve().parent.parent
README = (SOURCE / "README.md").read_text(encoding="utf-8")
VERSION = os.environ["FRAGMARK_VERSION"]

# The README's commands for the release binary, the Linux packages of each
# architecture and the Windows ZIP.
COMMANDS = (
    "cmake --preset release && cmake --build --preset release",
    "(umask 022 && cmake --workflow --preset packages)",
    "(umask 022 && cmake --workflow --preset arm64)",
    "(umask 022 && cmake --workflow --preset armhf)",
    "(umask 022 && cmake --workflow --preset windows-packages)",
)
# Each Linux architecture's packages: Debian's name for it, and the machine's.
ARCHITECTURES = (("amd64", "x86_64"), ("arm64", "aarch64"), ("armhf", "armv7"))
DEBS = tuple(f"build/packages/fragmark_{VERSION}_{debian}.deb" for debian, _ in ARCHITECTURES)
TARBALLS = tuple(f"build/packages/fragmark-{VERSION}-linux-{machine}.tar.gz"
                 for _, machine in ARCHITECTURES)
# What each build makes, under its clone.
ARTIFACTS = (
    "build/release/fragmark",
    *DEBS,
    *TARBALLS,
    "build/windows-packages/fragmark.exe",
    f"build/windows-packages/fragmark-{VERSION}-win64.zip",
)
# Two builds that differ in all that a build must not depend on: the folder's
# name and length, the time, the time zone, the locale, the umask and the user,
# who is root or not (an ordinary user of its own when the test runs as root).
BUILDS = (
    {"folder": "a", "TZ": "UTC", "LC_ALL": "C", "umask": "022", "ordinary_user": False},
    {"folder": "a-build-folder-of-another-name-and-length", "TZ": "Asia/Kathmandu",
     "LC_ALL": "C.UTF-8", "umask": "002", "ordinary_user": True},
)
BUILD_USER = "fragmark-build"


def ordinary_user() -> pwd.struct_passwd | None:
    """Who runs the second build: None, when the test itself runs as an ordinary user;
    otherwise a system user of the test's own, made on the first run and kept for the next
    (the user's last processes, such as a terminal test's tmux server, may outlive the test)."""
    if os.geteuid() != 0:
        return None
    try:
        return pwd.getpwnam(BUILD_USER)
    except KeyError:
        subprocess.run([require_tool("useradd"), "--system", "--user-group", "--no-create-home",
                        "--shell", "/usr/sbin/nologin", BUILD_USER], check=True)
        return pwd.getpwnam(BUILD_USER)


def build(clone: pathlib.Path, variation: dict, user: pwd.struct_passwd | None) -> None:
    environment = {name: value for name, value in os.environ.items()
                   if name != "SOURCE_DATE_EPOCH" and not name.startswith("LC_")}
    environment.update(TZ=variation["TZ"], LC_ALL=variation["LC_ALL"])
    subprocess.run([GIT, "clone", "--quiet", str(SOURCE), str(clone)], check=True)
    as_user = {}
    if variation["ordinary_user"] and user is not None:
        # The clone becomes the user's, and so does a home beside it; the rest is
        # what a login as that user would set, its shell (nologin) included.
        home = clone.with_name(f"{clone.name}-home")
        home.mkdir()
        subprocess.run(["chown", "-R", f"{user.pw_uid}:{user.pw_gid}", str(clone), str(home)],
                       check=True)
        environment.update(HOME=str(home), USER=user.pw_name, LOGNAME=user.pw_name,
                           SHELL=user.pw_shell)
        as_user = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}
    for command in COMMANDS:
        result = subprocess.run(["sh", "-c", f"umask {variation['umask']} && {command}"],
                                cwd=clone, env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, **as_user)
        if result.returncode != 0:
            # The end of what it printed names the step, and the test, that failed.
            tail = "\n".join(result.stdout.splitlines()[-120:])
            raise AssertionError(f"{command!r} failed in {clone.name}, exit status "
                                 f"{result.returncode}:\n{tail}")


def members(tarball: pathlib.Path) -> list[tarfile.TarInfo]:
    with tarfile.open(tarball) as archive:
        return archive.getmembers()


def deb_listing(deb: pathlib.Path) -> str:
    return subprocess.run([DPKG_DEB, "--contents", str(deb)], capture_output=True, text=True,
                          check=True).stdout


class ArtifactsTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        # Open to the ordinary user, who builds in a clone of its own in here.
        os.chmod(cls.work.name, 0o755)
        cls.user = ordinary_user()
        cls.clones = [pathlib.Path(cls.work.name) / variation["folder"] for variation in BUILDS]
        for clone, variation in zip(cls.clones, BUILDS):
            build(clone, variation, cls.user)
        cls.tarball = cls.clones[0] / TARBALLS[0]

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_commands_are_the_readmes(self):
        for command in COMMANDS:
            with self.subTest(command):
                self.assertIn(f"\n    {command}", README)

    def test_both_builds_give_the_same_bytes(self):
        for name in ARTIFACTS:
            with self.subTest(name):
                first, second = (clone / name for clone in self.clones)
                self.assertTrue(first.read_bytes() == second.read_bytes(),
                                f"{first.name} differs between the two builds")

    def test_the_builds_ran_as_root_and_as_an_ordinary_user(self):
        owners = [(clone / ARTIFACTS[0]).stat().st_uid for clone in self.clones]
        self.assertNotEqual(owners[1], 0, "the second build ran as root")
        if self.user is not None:
            self.assertEqual(owners, [0, self.user.pw_uid])

    def test_lintian_reports_no_error_and_no_warning(self):
        for name in DEBS:
            with self.subTest(name):
                result = subprocess.run([LINTIAN, "--pedantic", "--display-info", "--fail-on",
                                         "error,warning", str(self.clones[0] / name)],
                                        capture_output=True, text=True, check=False)
                self.assertEqual(re.findall(r"(?m)^[EW]: .*$", result.stdout), [])
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_menu_entry_and_metainfo_pass_their_validators(self):
        for name in DEBS:
            root = pathlib.Path(self.work.name) / pathlib.Path(name).stem
            subprocess.run([DPKG_DEB, "--extract", str(self.clones[0] / name), str(root)], check=True)
            for validator in ([DESKTOP_FILE_VALIDATE, "usr/share/applications/org.example.fragmark.desktop"],
                              [APPSTREAMCLI, "validate", "--pedantic", "--no-net",
                               "usr/share/metainfo/org.example.fragmark.metainfo.xml"],
                              [APPSTREAMCLI, "validate-tree", "--pedantic", "--no-net", "."]):
                with self.subTest(name, validator=validator[0]):
                    result = subprocess.run(validator, cwd=root, capture_output=True, text=True,
                                            check=False)
                    # desktop-file-validate says nothing of an entry it accepts; appstreamcli
                    # says only that.
                    self.assertEqual(re.sub(r"\s*\S+ Validation was successful\.\s*", "", result.stdout), "")
                    self.assertEqual(result.returncode, 0, result.stderr)

    def test_every_lintian_override_gives_its_reason(self):
        for overrides in sorted((SOURCE / "packaging").glob("lintian-overrides-*")):
            lines = overrides.read_text(encoding="utf-8").split("\n")
            for number, line in enumerate(lines):
                if line and not line.startswith("#"):
                    with self.subTest(overrides.name, line=line):
                        self.assertGreater(number, 0)
                        self.assertRegex(lines[number - 1], r"^# \S")

    def test_deb_places_things_as_debian_places_games(self):
        for name in DEBS:
            with self.subTest(name):
                deb = self.clones[0] / name
                files = sorted(re.findall(r"(?m)^-(\S+) (\S+)\s+\d+ \S+ \S+ \./(\S+)$",
                                          deb_listing(deb)))
                self.assertEqual(files, [
                    ("rw-r--r--", "root/root", "usr/share/applications/org.example.fragmark.desktop"),
                    ("rw-r--r--", "root/root", "usr/share/doc/fragmark/changelog.gz"),
                    ("rw-r--r--", "root/root", "usr/share/doc/fragmark/copyright"),
                    *(("rw-r--r--", "root/root", f"usr/share/icons/hicolor/{size}x{size}/apps/fragmark.png")
                      for size in (128, 16, 22, 24, 256, 32, 48, 64)),
                    ("rw-r--r--", "root/root", "usr/share/icons/hicolor/scalable/apps/fragmark.svg"),
                    ("rw-r--r--", "root/root", "usr/share/lintian/overrides/fragmark"),
                    ("rw-r--r--", "root/root", "usr/share/man/man6/fragmark-window.6.gz"),
                    ("rw-r--r--", "root/root", "usr/share/man/man6/fragmark.6.gz"),
                    ("rw-r--r--", "root/root", "usr/share/metainfo/org.example.fragmark.metainfo.xml"),
                    ("rwxr-xr-x", "root/root", "usr/games/fragmark"),
                    ("rwxr-xr-x", "root/root", "usr/games/fragmark-window"),
                ])
                field = subprocess.run([DPKG_DEB, "--field", str(deb), "Section"],
                                       capture_output=True, text=True, check=True).stdout
                self.assertEqual(field, "games\n")

    def test_every_tarball_member_belongs_to_root(self):
        for clone in self.clones:
            for name in TARBALLS:
                with self.subTest(clone.name, tarball=name):
                    owners = {(member.uid, member.gid, member.uname or "root", member.gname or "root")
                              for member in members(clone / name)}
                    self.assertEqual(owners, {(0, 0, "root", "root")})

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

    def test_tarball_holds_the_debs_files_under_its_top_folder_but_the_overrides(self):
        for deb, tarball in zip(DEBS, TARBALLS):
            with self.subTest(tarball):
                deb_files = set(re.findall(r"(?m)^-\S+ .* \./usr/(\S+)$",
                                           deb_listing(self.clones[0] / deb)))
                deb_files.remove("share/lintian/overrides/fragmark")
                top = pathlib.Path(tarball).name.removesuffix(".tar.gz")
                tar_files = {member.name for member in members(self.clones[0] / tarball)
                             if member.isfile()}
                self.assertEqual(tar_files, {f"{top}/{name}" for name in deb_files})

    def tarball_member(self, name: str) -> bytes:
        top = self.tarball.name.removesuffix(".tar.gz")
        with tarfile.open(self.tarball) as tarball:
            return tarball.extractfile(f"{top}/{name}").read()


if __name__ == "__main__":
    unittest.main()
