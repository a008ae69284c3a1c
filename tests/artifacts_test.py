# SPDX-License-Identifier: MIT
"""Two runs of the dist workflow on this commit, from fresh clones, one of them as an
ordinary user, give the same release files and the same SHA256SUMS, which names them all;
the run given a gpg key also signs it. Every .deb is one that lintian accepts, laid out as
Debian lays out games, with a menu entry and AppStream metainfo that their validators
accept; every archive member belongs to root; the source tarball holds the commit's files,
and the page's ZIP the built site."""

import datetime
import gzip
import io
import json
import os
import pathlib
import pwd
import re
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

from harness import away_from_home, require_tool, with_empty_pacman_database
from readme_checks import ReadmeChecks
from repository_checks import RELEASE_URL, SIGNED_RELEASE_COMMAND, SIGNED_RELEASE_KEY, RepositoryChecks

GIT = require_tool("git")
DPKG_DEB = require_tool("dpkg-deb")
LINTIAN = require_tool("lintian")
RPM = require_tool("rpm")
RPMLINT = require_tool("rpmlint")
BSDTAR = require_tool("bsdtar")
DESKTOP_FILE_VALIDATE = require_tool("desktop-file-validate")
APPSTREAMCLI = require_tool("appstreamcli")
DPKG_PARSECHANGELOG = require_tool("dpkg-parsechangelog")
GPG = require_tool("gpg")
GPGCONF = require_tool("gpgconf")
SHA256SUM = require_tool("sha256sum")
for tool in ("x86_64-w64-mingw32-g++", "i686-w64-mingw32-g++", "wixl", "msibuild", "msiinfo", "faketime",
             "wasm-opt", "npm", "zip"):
    require_tool(tool)
SOURCE = pathlib.Path(__file__).resolve().parent.parent
RELEASE_PAGE = (SOURCE / "doc" / "release.md").read_text(encoding="utf-8")
VERSION = os.environ["FRAGMARK_VERSION"]
RELEASE = f"fragmark-{VERSION}"
PRESETS = json.loads((SOURCE / "CMakePresets.json").read_text(encoding="utf-8"))
SOURCE_DATE_EPOCH = int(os.environ["FRAGMARK_SOURCE_DATE_EPOCH"])

# The release binary, and the release files, as the release page makes them; a build that signs
# runs the page's command for a signed release instead of the last, with the test's key.
COMMANDS = (
    "cmake --preset release && cmake --build --preset release",
    "cmake --workflow --preset dist",
)
# The Linux architectures of the release, by Debian's names, with the names that the .rpm,
# dnf's $basearch and the Arch package give each, empty where those distributions ship none:
# as the build lists them.
RELEASE_ARCHITECTURES = json.loads(pathlib.Path(os.environ["FRAGMARK_RELEASE_ARCHITECTURES"])
                                   .read_text(encoding="utf-8"))
ARCHITECTURES = tuple(architecture["debian"] for architecture in RELEASE_ARCHITECTURES)
DIST = pathlib.Path("build/dist")
MANIFESTS = pathlib.Path("build/manifests")
SOURCE_TARBALL = f"{RELEASE}.tar.gz"
DEBS = tuple(f"fragmark_{VERSION}_{architecture}.deb" for architecture in ARCHITECTURES)
# Each format's name for each architecture that its distributions ship.
RPM_ARCHITECTURES = {architecture["debian"]: architecture["rpm"]
                     for architecture in RELEASE_ARCHITECTURES if architecture["rpm"]}
BASEARCH = {architecture["debian"]: architecture["basearch"]
            for architecture in RELEASE_ARCHITECTURES if architecture["rpm"]}
ARCH_ARCHITECTURES = {architecture["debian"]: architecture["arch"]
                      for architecture in RELEASE_ARCHITECTURES if architecture["arch"]}
RPMS = tuple(f"fragmark-{VERSION}-1.{name}.rpm" for name in RPM_ARCHITECTURES.values())
ARCH_PACKAGES = tuple(f"fragmark-{VERSION}-1-{name}.pkg.tar.zst" for name in ARCH_ARCHITECTURES.values())
# The sizes of the icon in the hicolor theme, as the build renders them.
ICON_SIZES = tuple(int(size) for size in os.environ["FRAGMARK_ICON_SIZES"].split())
# A Linux .tar.gz is named for the machine as its kernel names it.
LINUX_TARBALL = re.compile(rf"^{re.escape(RELEASE)}-linux-[a-z0-9_]+\.tar\.gz$")
WINDOWS_FILES = tuple(f"{RELEASE}-{build}" for build in ("win64.zip", "x64.msi", "win32.zip", "x86.msi"))
WEB_ZIP = f"{RELEASE}-web.zip"
# What the dist workflow builds on the way, under each clone: the Windows programs.
WORK = pathlib.Path("build/dist-work") / RELEASE / "build"
BUILT = ("build/release/fragmark", WORK / "windows-packages" / "fragmark.exe",
         WORK / "windows-x86-packages" / "fragmark.exe")
# Two builds that differ in all that a build must not depend on: the folder's
# name and length, the time, the time zone, the locale, the umask and the user,
# who is root or not (an ordinary user of its own when the test runs as root).
# Both sign with the same key, from GnuPG homes of their own, as the .rpm files carry its
# signature: the same key gives the same bytes.  They are releases to the release page's
# address, which the tests serve locally.
BUILDS = (
    {"folder": "a", "TZ": "UTC", "LC_ALL": "C", "umask": "022", "ordinary_user": False,
     "signs": True},
    {"folder": "a-build-folder-of-another-name-and-length", "TZ": "Asia/Kathmandu",
     "LC_ALL": "C.UTF-8", "umask": "002", "ordinary_user": True, "signs": True},
)
BUILD_USER = "fragmark-build"


def key_made(signs: bool) -> set[str]:
    """What the signing key makes among the release files, where a build signs: the signature
    of SHA256SUMS and of each repository's metadata, the key itself, and its fingerprint, in
    repos/ beside the key and beside the release files."""
    if not signs:
        return set()
    return {"SHA256SUMS.asc", "fragmark.fingerprint", "repos/fragmark.asc", "repos/fragmark.fingerprint",
            "repos/apt/dists/stable/InRelease", "repos/apt/dists/stable/Release.gpg",
            *(f"repos/rpm/{basearch}/repodata/repomd.xml.asc" for basearch in BASEARCH.values()),
            *(f"repos/arch/{name}/fragmark.db.sig" for name in ARCH_ARCHITECTURES.values())}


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


def throwaway_key(gnupg_home: pathlib.Path) -> str:
    """The fingerprint of a new signing key without a passphrase, in a GNUPGHOME of its own."""
    gnupg_home.mkdir(mode=0o700)
    environment = {**os.environ, "GNUPGHOME": str(gnupg_home)}
    subprocess.run([GPG, "--batch", "--quiet", "--passphrase", "", "--quick-generate-key",
                    "Fragmark release test <release-test@example.org>", "ed25519", "sign", "never"],
                   env=environment, check=True, capture_output=True)
    listing = subprocess.run([GPG, "--batch", "--with-colons", "--list-secret-keys"],
                             env=environment, check=True, capture_output=True, text=True).stdout
    return re.search(r"(?m)^fpr:+([0-9A-F]{40}):", listing).group(1)


def build(clone: pathlib.Path, variation: dict, user: pwd.struct_passwd | None,
          signing: dict) -> None:
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("SOURCE_DATE_EPOCH", "FRAGMARK_SIGNING_KEY", "GNUPGHOME",
                                   "FRAGMARK_RELEASE_URL", "FRAGMARK_ALLOW_EXAMPLE_URL")
                   and not name.startswith("LC_")}
    environment.update(TZ=variation["TZ"], LC_ALL=variation["LC_ALL"])
    commands = list(COMMANDS)
    if variation["signs"]:
        environment.update(GNUPGHOME=signing["GNUPGHOME"])
        commands[-1] = SIGNED_RELEASE_COMMAND.replace(SIGNED_RELEASE_KEY, signing["FRAGMARK_SIGNING_KEY"])
    subprocess.run([GIT, "clone", "--quiet", str(SOURCE), str(clone)], check=True)
    as_user = {}
    if variation["ordinary_user"] and user is not None:
        if variation["signs"]:
            # The key in a GnuPG home that the user owns, as gpg wants it.
            gnupg_home = clone.with_name(f"{clone.name}-gnupg")
            subprocess.run(["cp", "-R", signing["GNUPGHOME"], str(gnupg_home)], check=True)
            for socket in gnupg_home.glob("S.*"):
                socket.unlink()
            subprocess.run(["chown", "-R", f"{user.pw_uid}:{user.pw_gid}", str(gnupg_home)], check=True)
            environment.update(GNUPGHOME=str(gnupg_home))
        # The clone becomes the user's, and so does a home beside it; the rest is
        # what a login as that user would set, its shell (nologin) included.
        home = clone.with_name(f"{clone.name}-home")
        home.mkdir()
        subprocess.run(["chown", "-R", f"{user.pw_uid}:{user.pw_gid}", str(clone), str(home)],
                       check=True)
        environment.update(HOME=str(home), USER=user.pw_name, LOGNAME=user.pw_name,
                           SHELL=user.pw_shell)
        as_user = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}
    for command in commands:
        result = subprocess.run(["sh", "-c", f"umask {variation['umask']} && {command}"],
                                cwd=clone, env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, **as_user)
        if result.returncode != 0:
            # The end of what it printed names the step that failed.
            tail = "\n".join(result.stdout.splitlines()[-120:])
            raise AssertionError(f"{command!r} failed in {clone.name}, exit status "
                                 f"{result.returncode}:\n{tail}")


def members(tarball: pathlib.Path) -> list[tarfile.TarInfo]:
    with tarfile.open(tarball) as archive:
        return archive.getmembers()


def deb_listing(deb: pathlib.Path) -> str:
    return subprocess.run([DPKG_DEB, "--contents", str(deb)], capture_output=True, text=True,
                          check=True).stdout


def deb_member(deb: pathlib.Path, name: str) -> bytes:
    data = subprocess.run([DPKG_DEB, "--fsys-tarfile", str(deb)], capture_output=True,
                          check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        return archive.extractfile(f"./{name}").read()


def tarball_member(tarball: pathlib.Path, name: str) -> bytes:
    top = tarball.name.removesuffix(".tar.gz")
    with tarfile.open(tarball) as archive:
        return archive.extractfile(f"{top}/{name}").read()


def in_folder_order(names: list[str]) -> list[str]:
    """The names as a walk lists them that takes each folder's entries in byte order,
    a folder before what it holds."""
    return sorted(names, key=lambda name: [part.encode() for part in name.rstrip("/").split("/")])


class ArtifactsTest(RepositoryChecks, ReadmeChecks, unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        work = pathlib.Path(cls.work.name)
        # Open to the ordinary user, who builds in a clone of its own in here.
        os.chmod(work, 0o755)
        cls.user = ordinary_user()
        cls.gnupg_home = work / "gnupg"
        cls.key = throwaway_key(cls.gnupg_home)
        signing = {"GNUPGHOME": str(cls.gnupg_home), "FRAGMARK_SIGNING_KEY": cls.key}
        cls.clones = [work / variation["folder"] for variation in BUILDS]
        for clone, variation in zip(cls.clones, BUILDS):
            build(clone, variation, cls.user, signing)
        cls.dist = cls.clones[0] / DIST
        cls.linux_tarballs = sorted(name for name in os.listdir(cls.dist) if LINUX_TARBALL.match(name))
        # Each architecture's .tar.gz, known by the program in it, the .deb's own.
        cls.tarball_of = {}
        for deb in DEBS:
            program = deb_member(cls.dist / deb, "usr/games/fragmark")
            cls.tarball_of[deb] = [name for name in cls.linux_tarballs
                                   if tarball_member(cls.dist / name, "games/fragmark") == program]
        cls.tarball = cls.dist / cls.tarball_of[DEBS[0]][0]
        cls.rpm_environment = away_from_home(str(work / "rpm-home"))
        # rpmlint checks each package's signature against the keys of that home's rpm database.
        subprocess.run([RPM, "--import", str(cls.dist / "repos/fragmark.asc")], env=cls.rpm_environment,
                       check=True)
        cls.scratch = work

    @classmethod
    def tearDownClass(cls):
        for gnupg_home in (cls.gnupg_home, *(clone.with_name(f"{clone.name}-gnupg") for clone in cls.clones)):
            if gnupg_home.exists():
                subprocess.run([GPGCONF, "--kill", "all"], env={**os.environ, "GNUPGHOME": str(gnupg_home)},
                               check=False)
        cls.work.cleanup()

    def gpg_verify(self, signature: pathlib.Path, signed: pathlib.Path) -> subprocess.CompletedProcess:
        return subprocess.run([GPG, "--batch", "--status-fd", "1", "--verify", str(signature), str(signed)],
                              env={**os.environ, "GNUPGHOME": str(self.gnupg_home)},
                              capture_output=True, text=True, check=False)

    def test_commands_are_the_release_pages(self):
        for command in COMMANDS:
            with self.subTest(command):
                self.assertIn(f"\n    {command}\n", RELEASE_PAGE)

    def test_every_architecture_is_released(self):
        self.assertIn("amd64", ARCHITECTURES)
        self.assertEqual([architecture["debian"] for architecture in RELEASE_ARCHITECTURES
                          if not architecture["cross_built"]], ["amd64"])
        self.assertEqual(len(self.linux_tarballs), len(ARCHITECTURES))
        for deb in DEBS:
            with self.subTest(deb):
                self.assertEqual(len(self.tarball_of[deb]), 1, "no .tar.gz holds the .deb's program")

    def test_dist_holds_the_release_files_alone(self):
        for clone, variation in zip(self.clones, BUILDS):
            with self.subTest(clone.name):
                names = set(os.listdir(clone / DIST))
                linux_tarballs = {name for name in names if LINUX_TARBALL.match(name)}
                signature = {"SHA256SUMS.asc", "fragmark.fingerprint"} if variation["signs"] else set()
                self.assertEqual(names - linux_tarballs,
                                 {SOURCE_TARBALL, *DEBS, *RPMS, *ARCH_PACKAGES, *WINDOWS_FILES, WEB_ZIP,
                                  "SHA256SUMS", *signature, "repos"})
                repositories = {path.relative_to(clone / DIST).as_posix()
                                for path in (clone / DIST / "repos").rglob("*") if path.is_file()}
                # The metadata of each, made from the commit; the signatures and the key, from the key.
                self.assertEqual(repositories, set(self.repository_files(clone / DIST))
                                 | {name for name in key_made(variation["signs"]) if name.startswith("repos/")})

    def repository_files(self, dist: pathlib.Path) -> list[str]:
        """What the repositories must hold but for what the key makes: the packages, the players'
        files, and each format's metadata, by the names that its tools give them."""
        files = ["repos/apt/fragmark.sources", "repos/rpm/fragmark.repo", "repos/apt/dists/stable/Release"]
        for deb in DEBS:
            architecture = deb.removesuffix(".deb").rsplit("_", 1)[1]
            files += [f"repos/apt/pool/main/f/fragmark/{deb}",
                      f"repos/apt/dists/stable/main/binary-{architecture}/Packages",
                      f"repos/apt/dists/stable/main/binary-{architecture}/Packages.gz"]
        for debian_architecture, architecture in RPM_ARCHITECTURES.items():
            rpm = f"fragmark-{VERSION}-1.{architecture}.rpm"
            architecture = BASEARCH[debian_architecture]
            repodata = dist / "repos/rpm" / architecture / "repodata"
            listed = re.findall(r'<location href="(repodata/[^"]+)"/>', (repodata / "repomd.xml").read_text(encoding="utf-8"))
            self.assertEqual(len(listed), 3, "primary, filelists and other")
            files += [f"repos/rpm/{architecture}/{rpm}", f"repos/rpm/{architecture}/repodata/repomd.xml",
                      *(f"repos/rpm/{architecture}/{name}" for name in listed)]
        for package in ARCH_PACKAGES:
            architecture = package.removesuffix(".pkg.tar.zst").rsplit("-", 1)[1]
            files += [f"repos/arch/{architecture}/{package}", f"repos/arch/{architecture}/fragmark.db",
                      f"repos/arch/{architecture}/fragmark.files"]
        return sorted(files)

    def test_players_files_name_the_release_address(self):
        sources = (self.dist / "repos/apt/fragmark.sources").read_text(encoding="utf-8")
        self.assertEqual(sources, f"Types: deb\nURIs: {RELEASE_URL}/repos/apt\nSuites: stable\nComponents: main\n"
                                  "Signed-By: /etc/apt/keyrings/fragmark.asc\n")
        repo = (self.dist / "repos/rpm/fragmark.repo").read_text(encoding="utf-8")
        self.assertIn(f"\nbaseurl={RELEASE_URL}/repos/rpm/$basearch\n", repo)
        self.assertIn(f"\ngpgkey={RELEASE_URL}/repos/fragmark.asc\n", repo)
        self.assertIn("\nrepo_gpgcheck=1\n", repo)
        self.assertIn("\ngpgcheck=1\n", repo)
        self.assertIn("\npkg_gpgcheck=1\n", repo)
        release = (self.dist / "repos/apt/dists/stable/Release").read_text(encoding="utf-8")
        self.assertRegex(release, rf"(?m)^Architectures: {' '.join(sorted(ARCHITECTURES))}$")
        self.assertIn("\nDate: " + subprocess.run(
            ["date", "--utc", "--date", f"@{SOURCE_DATE_EPOCH}", "+%a, %d %b %Y %H:%M:%S UTC"],
            capture_output=True, text=True, check=True, env={**os.environ, "LC_ALL": "C"}).stdout, release)

    def test_sha256sums_names_every_other_file_and_checks(self):
        for clone, variation in zip(self.clones, BUILDS):
            with self.subTest(clone.name):
                dist = clone / DIST
                sums = (dist / "SHA256SUMS").read_text(encoding="ascii")
                named = re.findall(r"(?m)^[0-9a-f]{64}  (\S+)$", sums)
                self.assertEqual(len(named), sums.count("\n"))
                every_file = {path.relative_to(dist).as_posix() for path in dist.rglob("*") if path.is_file()}
                self.assertEqual(named, sorted(every_file - {"SHA256SUMS"} - key_made(variation["signs"])))
                result = subprocess.run([SHA256SUM, "--check", "--strict", "SHA256SUMS"], cwd=dist,
                                        capture_output=True, text=True, check=False)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_both_builds_give_the_same_bytes(self):
        sums = (self.dist / "SHA256SUMS").read_text(encoding="ascii")
        names = [DIST / "SHA256SUMS", *(DIST / name for name in re.findall(r"(?m)  (\S+)$", sums))]
        for name in (*BUILT, *names):
            with self.subTest(str(name)):
                first, second = (clone / name for clone in self.clones)
                self.assertTrue(first.read_bytes() == second.read_bytes(),
                                f"{first.name} differs between the two builds")

    def test_both_builds_give_the_same_manifests(self):
        # Beside the release files, for the package managers: their own test
        # validates them; here, that both builds wrote the same.
        manifests = [sorted(path.relative_to(clone) for path in (clone / MANIFESTS).rglob("*") if path.is_file())
                     for clone in self.clones]
        self.assertEqual(manifests[0], manifests[1])
        self.assertEqual(len(manifests[0]), 4)
        for name in manifests[0]:
            with self.subTest(str(name)):
                first, second = (clone / name for clone in self.clones)
                self.assertEqual(first.read_text(encoding="utf-8"), second.read_text(encoding="utf-8"))

    def test_the_builds_ran_as_root_and_as_an_ordinary_user(self):
        owners = [(clone / BUILT[0]).stat().st_uid for clone in self.clones]
        self.assertNotEqual(owners[1], 0, "the second build ran as root")
        if self.user is not None:
            self.assertEqual(owners, [0, self.user.pw_uid])

    def test_signature_is_the_keys_over_sha256sums(self):
        signature = self.dist / "SHA256SUMS.asc"
        self.assertTrue(signature.read_text(encoding="ascii").startswith(
            "-----BEGIN PGP SIGNATURE-----\n"))
        result = self.gpg_verify(signature, self.dist / "SHA256SUMS")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, rf"(?m)^\[GNUPG:\] VALIDSIG {self.key} ")
        altered = pathlib.Path(self.work.name) / "SHA256SUMS"
        altered.write_bytes((self.dist / "SHA256SUMS").read_bytes() + b"\n")
        self.assertNotEqual(self.gpg_verify(signature, altered).returncode, 0)

    def test_fingerprint_beside_the_key_is_its_own(self):
        for name in ("fragmark.fingerprint", "repos/fragmark.fingerprint"):
            with self.subTest(name):
                self.assertEqual((self.dist / name).read_text(encoding="ascii"), f"{self.key}\n")
        shown = subprocess.run([GPG, "--batch", "--show-keys", "--with-colons", str(self.dist / "repos/fragmark.asc")],
                               env={**os.environ, "GNUPGHOME": str(self.gnupg_home)},
                               capture_output=True, text=True, check=True).stdout
        self.assertEqual(re.findall(r"(?m)^pub:.*\nfpr:+([0-9A-F]+):", shown), [self.key])

    def test_every_rpm_is_signed_by_the_release_key_and_fails_its_check_once_changed(self):
        for name in RPMS:
            with self.subTest(name):
                checked = subprocess.run([RPM, "--checksig", "--verbose", str(self.dist / name)],
                                         capture_output=True, text=True, check=False,
                                         env={**self.rpm_environment, "LC_ALL": "C"})
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertIn(f" Signature, key ID {self.key[-8:].lower()}: OK\n", checked.stdout)
                changed = pathlib.Path(self.work.name) / name
                data = bytearray((self.dist / name).read_bytes())
                data[len(data) // 2] ^= 0x01
                changed.write_bytes(bytes(data))
                checked = subprocess.run([RPM, "--checksig", str(changed)], capture_output=True, text=True,
                                         check=False, env={**self.rpm_environment, "LC_ALL": "C"})
                self.assertNotEqual(checked.returncode, 0, checked.stdout)
                self.assertIn("NOT OK", checked.stdout)

    def test_without_a_key_the_rpms_stay_unsigned_with_a_warning(self):
        dist = pathlib.Path(tempfile.mkdtemp(dir=self.work.name))
        (dist / DEBS[0]).write_bytes((self.dist / DEBS[0]).read_bytes())
        rpm = self.built_test_rpm("fragmark", VERSION)
        (dist / rpm.name).write_bytes(rpm.read_bytes())
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("FRAGMARK_SIGNING_KEY", "GNUPGHOME")}
        result = subprocess.run([require_tool("cmake"), "-D", f"DIST_DIR={dist}", "-D", "NAME=fragmark",
                                 "-D", f"VERSION={VERSION}", "-D", f"RELEASE_URL={RELEASE_URL}", "-D", f"WORK={dist}",
                                 "-P", str(SOURCE / "cmake/release/repositories.cmake")],
                                capture_output=True, text=True, check=False,
                                env={**environment, "SOURCE_DATE_EPOCH": str(SOURCE_DATE_EPOCH), "LC_ALL": "C"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("the .rpm files are not signed", " ".join(result.stderr.split()))
        self.assertEqual(rpm.read_bytes(), (dist / rpm.name).read_bytes())
        self.assertFalse((dist / "repos/fragmark.fingerprint").exists())

    def test_no_key_is_in_the_repository(self):
        # Split, so that this file does not match itself.
        armour = "-----BEGIN PGP " + "(PUBLIC|PRIVATE) KEY BLOCK-----"
        result = subprocess.run([GIT, "-C", str(SOURCE), "grep", "--extended-regexp", "--name-only",
                                 "-e", armour, "HEAD"], capture_output=True, text=True, check=False)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.returncode, 1, result.stderr)

    def test_source_tarball_holds_the_commits_files(self):
        archived = subprocess.run([GIT, "-C", str(self.clones[0]), "archive", "--format=tar", "HEAD"],
                                  capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(archived)) as commit:
            expected = {member.name: (member.mode & 0o100, commit.extractfile(member).read())
                        for member in commit if member.isfile()}
        with tarfile.open(self.dist / SOURCE_TARBALL) as tarball:
            files = {member.name.removeprefix(f"{RELEASE}/"): (member.mode & 0o100,
                                                               tarball.extractfile(member).read())
                     for member in tarball if member.isfile()}
            others = [member.name for member in tarball if not member.isfile() and not member.isdir()]
        self.assertEqual(others, [])
        self.assertEqual(sorted(files), sorted(expected))
        self.assertTrue(files == expected, "a file differs from the commit's")

    def test_source_tarball_is_under_its_top_folder_at_the_release_date(self):
        tarball = members(self.dist / SOURCE_TARBALL)
        self.assertEqual(tarball[0].name, RELEASE)
        self.assertEqual([member.name for member in tarball
                          if not member.name.startswith(f"{RELEASE}/") and member.name != RELEASE], [])
        self.assertEqual({member.mtime for member in tarball}, {SOURCE_DATE_EPOCH})
        self.assertEqual({oct(member.mode) for member in tarball}, {"0o644", "0o755"})

    def test_every_tarball_is_in_folder_order(self):
        for name in (SOURCE_TARBALL, *self.linux_tarballs):
            with self.subTest(name):
                names = [member.name for member in members(self.dist / name)]
                self.assertEqual(names, in_folder_order(names))

    def test_lintian_reports_no_error_and_no_warning(self):
        for name in DEBS:
            with self.subTest(name):
                # lintian leaves folders of its own among the temporary files.
                temporary = tempfile.mkdtemp(dir=self.work.name)
                result = subprocess.run([LINTIAN, "--pedantic", "--display-info", "--fail-on",
                                         "error,warning", str(self.dist / name)],
                                        capture_output=True, text=True, check=False,
                                        env={**os.environ, "TMPDIR": temporary})
                self.assertEqual(re.findall(r"(?m)^[EW]: .*$", result.stdout), [])
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_rpmlint_reports_no_error_and_no_warning(self):
        result = subprocess.run([RPMLINT, "--config", str(SOURCE / "packaging" / "rpmlint.toml"),
                                 *(str(self.dist / name) for name in RPMS)],
                                capture_output=True, text=True, check=False, env=self.rpm_environment)
        self.assertEqual(re.findall(r"(?m)^.*: [EW]: .*$", result.stdout), [])
        self.assertRegex(result.stdout, rf"\n {len(RPMS)} packages and 0 specfiles checked; 0 errors, 0 warnings")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_every_rpmlint_filter_gives_its_reason(self):
        lines = (SOURCE / "packaging" / "rpmlint.toml").read_text(encoding="utf-8").split("\n")
        filters = lines[lines.index("Filters = [") + 1:lines.index("]")]
        self.assertTrue(filters)
        for number, line in enumerate(filters):
            if not line.lstrip().startswith("#"):
                with self.subTest(line=line):
                    self.assertGreater(number, 0)
                    self.assertRegex(filters[number - 1], r"^\s+# \S")

    def test_arch_packages_are_built_at_the_release_date(self):
        for package in ARCH_PACKAGES:
            with self.subTest(package):
                buildinfo = subprocess.run([BSDTAR, "--extract", "--to-stdout", "--file", str(self.dist / package),
                                            ".BUILDINFO"], capture_output=True, text=True, check=True).stdout
                self.assertIn(f"\nbuilddate = {SOURCE_DATE_EPOCH}\n", buildinfo)

    def test_menu_entry_and_metainfo_pass_their_validators(self):
        for name in DEBS:
            root = pathlib.Path(self.work.name) / pathlib.Path(name).stem
            subprocess.run([DPKG_DEB, "--extract", str(self.dist / name), str(root)], check=True)
            for validator in ([DESKTOP_FILE_VALIDATE, "usr/share/applications/org.example.fragmark.desktop"],
                              [APPSTREAMCLI, "validate", "--pedantic", "--no-net",
                               "usr/share/metainfo/org.example.fragmark.metainfo.xml"],
                              [APPSTREAMCLI, "validate-tree", "--pedantic", "--no-net", "."]):
                with self.subTest(name, validator=validator[0]):
                    result = subprocess.run(validator, cwd=root, capture_output=True, text=True,
                                            check=False)
                    if validator[0] == APPSTREAMCLI:
                        # No error, warning or pedantic note; its infos are advice, which
                        # differ by AppStream version: Debian 13's calls <developer_name>,
                        # which Debian 12's needs, deprecated.
                        self.assertEqual(re.findall(r"(?m)^\s*[EWP]: .*$", result.stdout), [], result.stdout)
                    else:
                        # desktop-file-validate says nothing of an entry it accepts.
                        self.assertEqual(result.stdout, "")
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
                deb = self.dist / name
                files = sorted(re.findall(r"(?m)^-(\S+) (\S+)\s+\d+ \S+ \S+ \./(\S+)$",
                                          deb_listing(deb)))
                self.assertEqual(files, sorted([
                    ("rw-r--r--", "root/root", "usr/share/applications/org.example.fragmark.desktop"),
                    ("rw-r--r--", "root/root", "usr/share/doc/fragmark/changelog.gz"),
                    ("rw-r--r--", "root/root", "usr/share/doc/fragmark/copyright"),
                    *(("rw-r--r--", "root/root", f"usr/share/icons/hicolor/{size}x{size}/apps/fragmark.png")
                      for size in ICON_SIZES),
                    ("rw-r--r--", "root/root", "usr/share/icons/hicolor/scalable/apps/fragmark.svg"),
                    ("rw-r--r--", "root/root", "usr/share/lintian/overrides/fragmark"),
                    ("rw-r--r--", "root/root", "usr/share/man/man6/fragmark-window.6.gz"),
                    ("rw-r--r--", "root/root", "usr/share/man/man6/fragmark.6.gz"),
                    ("rw-r--r--", "root/root", "usr/share/metainfo/org.example.fragmark.metainfo.xml"),
                    ("rwxr-xr-x", "root/root", "usr/games/fragmark"),
                    ("rwxr-xr-x", "root/root", "usr/games/fragmark-window"),
                ]))
                field = subprocess.run([DPKG_DEB, "--field", str(deb), "Section"],
                                       capture_output=True, text=True, check=True).stdout
                self.assertEqual(field, "games\n")

    def test_every_tarball_member_belongs_to_root(self):
        for clone in self.clones:
            for name in (SOURCE_TARBALL, *self.linux_tarballs):
                with self.subTest(clone.name, tarball=name):
                    owners = {(member.uid, member.gid, member.uname or "root", member.gname or "root")
                              for member in members(clone / DIST / name)}
                    self.assertEqual(owners, {(0, 0, "root", "root")})

    def test_compressed_as_gzip_9n_does(self):
        compressed = {
            "the manual page": tarball_member(self.tarball, "share/man/man6/fragmark.6.gz"),
            "the changelog": tarball_member(self.tarball, "share/doc/fragmark/changelog.gz"),
            **{name: (self.dist / name).read_bytes() for name in (SOURCE_TARBALL, *self.linux_tarballs)},
        }
        for name, data in compressed.items():
            with self.subTest(name):
                header = data[:10]
                self.assertEqual(header[3] & 0x08, 0, "the file name is stored")
                self.assertEqual(header[4:8], b"\0\0\0\0", "a time stamp is stored")
                self.assertEqual(header[8], 2, "not compressed at the highest level")

    def test_page_is_the_source(self):
        self.assertEqual(gzip.decompress(tarball_member(self.tarball, "share/man/man6/fragmark.6.gz")),
                         (pathlib.Path(os.environ["FRAGMARK_BUILD_DIR"]) / "doc" / "fragmark.6").read_bytes())

    def test_changelog_is_this_release_on_its_date(self):
        changelog = pathlib.Path(self.work.name) / "changelog"
        changelog.write_bytes(gzip.decompress(tarball_member(self.tarball, "share/doc/fragmark/changelog.gz")))
        release = re.search(r"(?m)^\* Version (\S+) \((\S+)\)$",
                            (SOURCE / "NEWS").read_text(encoding="utf-8"))

        def field(name: str) -> str:
            return subprocess.run([DPKG_PARSECHANGELOG, "--file", str(changelog), "--show-field",
                                   name], capture_output=True, text=True, check=True).stdout

        self.assertEqual(release.group(1), VERSION)
        self.assertEqual(field("Version"), f"{VERSION}\n")
        # The packages' time stamps are the release's date, midnight UTC.
        self.assertEqual(field("Timestamp"), f"{SOURCE_DATE_EPOCH}\n")
        date = subprocess.run(["date", "--utc", "--date", f"@{field('Timestamp')}", "+%F"],
                              capture_output=True, text=True, check=True).stdout
        self.assertEqual(date, release.group(2) + "\n")

    def test_copyright_is_dep5_with_the_licence(self):
        copyright_file = tarball_member(self.tarball, "share/doc/fragmark/copyright").decode("utf-8")
        licence = (SOURCE / "LICENSE").read_text(encoding="utf-8")
        self.assertTrue(copyright_file.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2026 The Fragmark developers\nLicense: Expat\n",
                      copyright_file)
        permission = licence[licence.index("Permission"):].rstrip("\n")
        indented = "\n".join(" " + line if line else " ." for line in permission.split("\n"))
        self.assertTrue(copyright_file.endswith(indented + "\n"))

    def test_tarball_holds_the_debs_files_but_the_overrides_and_a_readme(self):
        for deb in DEBS:
            with self.subTest(deb):
                deb_files = set(re.findall(r"(?m)^-\S+ .* \./usr/(\S+)$", deb_listing(self.dist / deb)))
                deb_files.remove("share/lintian/overrides/fragmark")
                (tarball,) = self.tarball_of[deb]
                top = tarball.removesuffix(".tar.gz")
                tar_files = {member.name for member in members(self.dist / tarball) if member.isfile()}
                self.assertEqual(tar_files, {f"{top}/{name}" for name in deb_files | {"README"}})

    def test_page_zip_is_the_built_site_at_the_release_date(self):
        site = self.clones[0] / WORK / "wasm" / "site"
        expected = {f"{RELEASE}-web/{path.relative_to(site)}": path.read_bytes()
                    for path in site.rglob("*") if path.is_file()}
        # A ZIP keeps the local time of the presets' TZ=UTC0.
        release_time = datetime.datetime.fromtimestamp(SOURCE_DATE_EPOCH, datetime.timezone.utc)
        with zipfile.ZipFile(self.dist / WEB_ZIP) as archive:
            entries = archive.infolist()
            self.assertIn(f"{RELEASE}-web/index.html", expected)
            self.assertEqual({entry.filename: archive.read(entry) for entry in entries}, expected)
            self.assertEqual({entry.date_time for entry in entries}, {release_time.timetuple()[:6]})
            self.assertEqual([entry.filename for entry in entries], sorted(expected))


if __name__ == "__main__":
    unittest.main()
