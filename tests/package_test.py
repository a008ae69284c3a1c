# SPDX-License-Identifier: MIT
"""CPack's .deb and .tar.gz, named for the architecture, hold the program, its manual page,
licence and changelog, and what the desktop needs: the menu entry, the launcher and its
manual page, the icon and the AppStream metainfo; the packaged program runs, and the .deb
installs and is removed without leaving a file; the .tar.gz has a README whose commands run
it from the unpacked folder, install it and uninstall it. Where an RPM distribution ships the
architecture, the .rpm holds the .deb's files, owned by root, with the programs in /usr/bin
and the .deb's program itself, and installs into a root of its own, runs and is erased without
leaving a file. Where Arch Linux or one of its ports ships it, so does the Arch package, with
the licence where Arch keeps licences, and testpkg and pacman -Qkk accept it. That every
archive member belongs to root, whoever builds, is the release files' test's to show."""

import datetime
import os
import pathlib
import re
import shlex
import stat
import struct
import subprocess
import tarfile
import tempfile
import unittest

from harness import (assert_plays_typical_session, away_from_home, in_c_locale, require_tool,
                     with_empty_pacman_database, with_system_folders)

DPKG_DEB = require_tool("dpkg-deb")
DPKG = require_tool("dpkg")
CPACK = os.environ["CPACK"]
BUILD_DIR = os.environ["FRAGMARK_BUILD_DIR"]
VERSION = os.environ["FRAGMARK_VERSION"]
# The machine that the build targets, as its GNU triplet names it, and Debian's name for
# its architecture (dpkg's own when the build names none).
MACHINE = os.environ["FRAGMARK_SYSTEM_PROCESSOR"]
DEBIAN_ARCHITECTURE = os.environ["FRAGMARK_DEBIAN_ARCHITECTURE"] or subprocess.run(
    [require_tool("dpkg"), "--print-architecture"], capture_output=True, text=True,
    check=True, env=in_c_locale()).stdout.strip()
# RPM's name for the architecture, where an RPM distribution ships it; empty elsewhere.
RPM_ARCHITECTURE = os.environ.get("FRAGMARK_RPM_ARCHITECTURE", "")
if RPM_ARCHITECTURE:
    require_tool("rpmbuild")
    RPM = require_tool("rpm")
# pacman's name for the architecture, where Arch Linux or one of its ports ships it.
ARCH_ARCHITECTURE = os.environ.get("FRAGMARK_ARCH_ARCHITECTURE", "")
if ARCH_ARCHITECTURE:
    require_tool("makepkg")
    PACMAN = require_tool("pacman")
    TESTPKG = require_tool("testpkg")
    BSDTAR = require_tool("bsdtar")
# Where the build installs the program: bin by default, games in the packages' layout.
BINDIR = os.environ["FRAGMARK_INSTALL_BINDIR"]
# What both packages hold, in name order, under /usr in the .deb and under the top
# folder in the .tar.gz.
# The icon in every size of the hicolor theme that the build renders.
ICON_SIZES = tuple(int(size) for size in os.environ["FRAGMARK_ICON_SIZES"].split())
FILES = sorted([
    ("rwxr-xr-x", f"{BINDIR}/fragmark"),
    ("rwxr-xr-x", f"{BINDIR}/fragmark-window"),
    ("rw-r--r--", "share/applications/org.example.fragmark.desktop"),
    ("rw-r--r--", "share/doc/fragmark/changelog.gz"),
    ("rw-r--r--", "share/doc/fragmark/copyright"),
    *(("rw-r--r--", f"share/icons/hicolor/{size}x{size}/apps/fragmark.png") for size in ICON_SIZES),
    ("rw-r--r--", "share/icons/hicolor/scalable/apps/fragmark.svg"),
    ("rw-r--r--", "share/man/man6/fragmark-window.6.gz"),
    ("rw-r--r--", "share/man/man6/fragmark.6.gz"),
    ("rw-r--r--", "share/metainfo/org.example.fragmark.metainfo.xml"),
], key=lambda file: file[1])
# The .deb alone has lintian overrides, and only for the self-contained binary they are about.
DEB_FILES = sorted(FILES + [("rw-r--r--", "share/lintian/overrides/fragmark")]
                   if os.environ["FRAGMARK_LINKAGE"] != "dynamic" else FILES,
                   key=lambda file: file[1])
# The .tar.gz alone has a README at its top, for whoever unpacks it.
TARBALL_FILES = sorted(FILES + [("rw-r--r--", "README")], key=lambda file: file[1])


class PackageTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.packages = pathlib.Path(cls.work.name)
        cls.home = str(cls.packages / "home")
        made = subprocess.run([CPACK, "-B", str(cls.packages), "--config",
                               os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                              check=False, capture_output=True, text=True, errors="replace",
                              env=away_from_home(cls.home))
        if made.returncode != 0:
            cls.work.cleanup()
            raise AssertionError(f"cpack failed with status {made.returncode}:\n{made.stdout}{made.stderr}")
        (cls.deb,) = cls.packages.glob("*.deb")
        (cls.tarball,) = cls.packages.glob("*.tar.gz")
        cls.rpms = list(cls.packages.glob("*.rpm"))
        cls.arch_packages = list(cls.packages.glob("*.pkg.tar.zst"))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def dpkg_deb(self, option: str, *arguments: str) -> str:
        return subprocess.run([DPKG_DEB, option, str(self.deb), *arguments], capture_output=True,
                              text=True, check=True, env=in_c_locale()).stdout

    def debs_program(self) -> bytes:
        root = pathlib.Path(tempfile.mkdtemp(dir=self.packages))
        self.dpkg_deb("--extract", str(root))
        return (root / "usr" / BINDIR / "fragmark").read_bytes()

    def test_packages_are_named_for_the_architecture(self):
        self.assertEqual(self.deb.name, f"fragmark_{VERSION}_{DEBIAN_ARCHITECTURE}.deb")
        self.assertEqual(self.tarball.name, f"fragmark-{VERSION}-linux-{MACHINE}.tar.gz")
        self.assertEqual(self.dpkg_deb("--field", "Architecture"), DEBIAN_ARCHITECTURE + "\n")

    def test_packaged_program_has_the_word_size_and_byte_order_of_the_architecture(self):
        def query(variable: str) -> str:
            return subprocess.run([require_tool("dpkg-architecture"), "--host-arch",
                                   DEBIAN_ARCHITECTURE, "--query", variable], capture_output=True,
                                  text=True, check=True, env=in_c_locale()).stdout.strip()

        root = self.packages / "architecture"
        self.dpkg_deb("--extract", str(root))
        header = subprocess.run([require_tool("readelf"), "--file-header",
                                 str(root / "usr" / BINDIR / "fragmark")],
                                capture_output=True, text=True, check=True, env=in_c_locale()).stdout
        self.assertRegex(header, rf"Class:\s+ELF{query('DEB_HOST_ARCH_BITS')}\n")
        self.assertRegex(header, rf"Data:\s+2's complement, {query('DEB_HOST_ARCH_ENDIAN')} endian\n")

    def test_deb_holds_the_files(self):
        listing = self.dpkg_deb("--contents")
        files = re.findall(r"(?m)^-(\S+) \S+\s+\d+ \S+ \S+ \./usr/(\S+)$", listing)
        self.assertEqual(sorted(files, key=lambda file: file[1]), DEB_FILES)

    def test_deb_control_fields(self):
        def field(name: str) -> str:
            return self.dpkg_deb("--field", name).rstrip("\n")

        self.assertEqual(field("Package"), "fragmark")
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Section"), "games")
        self.assertRegex(field("Maintainer"), r"^.+ <[^@\s]+@[^@\s]+>$")
        self.assertRegex(field("Description"), r"^\S.*\n \S")  # a summary and a long text

    def test_tarball_holds_the_files_under_its_top_folder(self):
        top = self.tarball.name.removesuffix(".tar.gz")
        with tarfile.open(self.tarball) as tarball:
            files = [(stat.filemode(member.mode)[1:], member.name) for member in tarball
                     if member.isfile()]
        self.assertEqual(sorted(files, key=lambda file: file[1]),
                         [(mode, f"{top}/{name}") for mode, name in TARBALL_FILES])

    def test_packaged_program_runs_and_shows_this_version(self):
        root = self.packages / "root"
        self.dpkg_deb("--extract", str(root))
        result = assert_plays_typical_session(self, root / "usr" / BINDIR / "fragmark")
        self.assertTrue(result.stdout.startswith(b"\t\tFragmark v%s\n" % VERSION.encode()))

    def unpacked_tarball(self) -> tuple[pathlib.Path, str]:
        """The .tar.gz unpacked in a folder of its own: its top folder, and its README."""
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.packages))
        with tarfile.open(self.tarball) as tarball:
            tarball.extractall(folder)
        top = folder / self.tarball.name.removesuffix(".tar.gz")
        return top, (top / "README").read_text(encoding="ascii")

    def test_tarball_readme_names_the_release_and_the_machine(self):
        _, readme = self.unpacked_tarball()
        self.assertEqual(readme.split("\n", 1)[0], f"Fragmark {VERSION} for Linux on {MACHINE}")
        self.assertIn("Fragmark is a small console program", readme)

    def test_tarball_readme_runs_the_program_from_the_unpacked_folder(self):
        top, readme = self.unpacked_tarball()
        (command,) = re.findall(r"(?m)^    (\./\S+)$", readme)
        assert_plays_typical_session(self, command, cwd=top)

    def test_tarball_readme_installs_and_uninstalls_in_usr_local(self):
        # The README's own commands, with /usr/local moved into the test's folder.
        top, readme = self.unpacked_tarball()
        prefix = self.packages / "usr-local"
        prefix.mkdir()
        commands = {heading: re.findall(r"(?m)^    (.*/usr/local/.*)$", section)
                    for heading, section in zip(("install", "uninstall"),
                                                readme.split("To uninstall it")[:2])}
        self.assertTrue(all(commands.values()), commands)

        def run_lines(lines: list[str]) -> None:
            for line in lines:
                subprocess.run(["sh", "-ec", line.replace("/usr/local", shlex.quote(str(prefix)))], cwd=top,
                               check=True)

        run_lines(commands["install"])
        installed = sorted(str(path.relative_to(prefix)) for path in prefix.rglob("*")
                           if not path.is_dir())
        self.assertEqual(installed, [name for _, name in FILES])
        assert_plays_typical_session(self, prefix / BINDIR / "fragmark")
        run_lines(commands["uninstall"])
        self.assertEqual([path for path in prefix.rglob("*") if not path.is_dir()], [])

    def test_icons_are_the_sizes_they_are_filed_under(self):
        root = self.packages / "icons"
        self.dpkg_deb("--extract", str(root))
        for size in ICON_SIZES:
            with self.subTest(size=size):
                png = (root / f"usr/share/icons/hicolor/{size}x{size}/apps/fragmark.png").read_bytes()
                self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(png[12:24], b"IHDR" + struct.pack(">II", size, size))

    def test_deb_installs_and_is_removed_without_a_trace(self):
        # A root of its own, with a dpkg database of its own.
        root = self.packages / "system"
        database = root / "var/lib/dpkg"
        for folder in ("info", "updates", "triggers"):
            (database / folder).mkdir(parents=True)
        (database / "status").touch()

        def outside_the_database() -> list[pathlib.Path]:
            return sorted(path for path in root.rglob("*") if not path.is_relative_to(database))

        before = outside_the_database()

        def dpkg(*arguments: str):
            # The libraries that a dynamic build depends on are the host's, not in this
            # database, and a cross build's package is for another machine than the host.
            # dpkg wants the system's folders on PATH, which root's may lack.
            result = subprocess.run([DPKG, f"--root={root}", "--force-not-root", "--force-depends",
                                     "--force-architecture", "--log=/dev/null", *arguments],
                                    capture_output=True, text=True, check=False,
                                    env=in_c_locale(dict(os.environ,
                                                         PATH=with_system_folders(os.environ.get("PATH", "")))))
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        dpkg("--install", str(self.deb))
        installed = sorted(path.relative_to(root / "usr").as_posix() for path in (root / "usr").rglob("*")
                           if path.is_file())
        self.assertEqual(installed, [name for _, name in DEB_FILES])
        dpkg("--purge", "fragmark")
        self.assertEqual(outside_the_database(), before)


    def rpm_files_installed_in_a_root(self) -> tuple[pathlib.Path, list[str], list[pathlib.Path]]:
        """The .rpm installed into a root with an rpm database of its own: the root,
        the files under its /usr, and what lies outside the database before the install."""
        root = self.packages / "rpm-system"
        (root / "var/lib/rpm").mkdir(parents=True)
        before = self.outside_the_rpm_database(root)
        # A cross build's package is for another machine than the host; a static
        # program needs nothing of the root's.
        foreign = ["--ignorearch"] if MACHINE != os.uname().machine else []
        self.rpm(root, "--install", "--nodeps", *foreign, str(self.rpms[0]))
        installed = sorted(path.relative_to(root / "usr").as_posix()
                           for path in (root / "usr").rglob("*") if path.is_file())
        return root, installed, before

    @staticmethod
    def outside_the_rpm_database(root: pathlib.Path) -> list[pathlib.Path]:
        database = root / "var/lib/rpm"
        return sorted(path for path in root.rglob("*") if not path.is_relative_to(database))

    def rpm(self, root: pathlib.Path, *arguments: str) -> str:
        result = subprocess.run([RPM, f"--root={root}", "--dbpath=/var/lib/rpm", *arguments],
                                capture_output=True, text=True, check=False, env=in_c_locale())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def test_rpm_is_named_as_rpm_distributions_name_packages(self):
        if not RPM_ARCHITECTURE:
            self.assertEqual(self.rpms, [])
            self.skipTest(f"no RPM distribution ships {DEBIAN_ARCHITECTURE}")
        self.assertEqual([rpm.name for rpm in self.rpms], [f"fragmark-{VERSION}-1.{RPM_ARCHITECTURE}.rpm"])
        query = subprocess.run([RPM, "--query", "--package", "--queryformat",
                                "%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE}", str(self.rpms[0])],
                               capture_output=True, text=True, check=True,
                               env=in_c_locale(away_from_home(self.home))).stdout
        self.assertEqual(query, f"fragmark {VERSION} 1 {RPM_ARCHITECTURE} MIT")

    def test_rpm_installs_the_debs_files_with_the_programs_in_bin_runs_and_leaves_nothing(self):
        if not RPM_ARCHITECTURE:
            self.skipTest(f"no RPM distribution ships {DEBIAN_ARCHITECTURE}")
        root, installed, before = self.rpm_files_installed_in_a_root()
        expected = sorted(re.sub(r"^games/", "bin/", name) for _, name in FILES)
        self.assertEqual(installed, expected)
        # Each file as the package holds it: a plain file of root's, with the .deb's mode.
        held = subprocess.run([RPM, "--query", "--package", "--queryformat",
                               "[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES}\n]",
                               str(self.rpms[0])], capture_output=True, text=True, check=True,
                              env=in_c_locale(away_from_home(self.home))).stdout
        self.assertEqual(sorted(line for line in held.splitlines() if not line.startswith("d")),
                         sorted(f"-{mode} root/root /usr/{re.sub(r'^games/', 'bin/', name)}" for mode, name in FILES))
        self.assertTrue((root / "usr/bin/fragmark").read_bytes() == self.debs_program(),
                        "the .rpm's program is not the .deb's")
        listed = self.rpm(root, "--query", "--list", "fragmark").split()
        self.assertEqual(sorted(name for name in listed if (root / name[1:]).is_file()),
                         [f"/usr/{name}" for name in expected])
        # The licence is marked as one, NEWS as the package's documentation.
        self.assertEqual(self.rpm(root, "--query", "--licensefiles", "fragmark"),
                         "/usr/share/doc/fragmark/copyright\n")
        assert_plays_typical_session(self, root / "usr/bin/fragmark")
        self.rpm(root, "--erase", "--nodeps", "fragmark")
        # The shared folders, which the system's own packages own, stay; nothing of the
        # package does, not even its doc folder.
        left = [path.relative_to(root).as_posix() for path in self.outside_the_rpm_database(root)
                if path not in before]
        self.assertEqual([name for name in left if not (root / name).is_dir() or "fragmark" in name], [])
        self.assertEqual(self.rpm(root, "--query", "--all"), "")

    def test_rpm_changelog_is_news(self):
        if not RPM_ARCHITECTURE:
            self.skipTest(f"no RPM distribution ships {DEBIAN_ARCHITECTURE}")

        def query(*arguments: str) -> str:
            return subprocess.run([RPM, "--query", "--package", *arguments, str(self.rpms[0])],
                                  capture_output=True, text=True, check=True,
                                  env=in_c_locale(away_from_home(self.home)) | {"TZ": "UTC0"}).stdout

        news = (pathlib.Path(__file__).parent.parent / "NEWS").read_text(encoding="utf-8")
        releases = re.findall(r"(?m)^\* Version (\S+) \((\d+-\d+-\d+)\)$", news)
        # Each entry as rpm read it: its day, which rpm keeps as that day's noon in UTC, and
        # who made it, the .deb's maintainer, for the version with release 1.
        entries = [line.split(" ", 1) for line in query("--queryformat", "[%{CHANGELOGTIME} %{CHANGELOGNAME}\n]")
                   .splitlines()]
        maintainer = self.dpkg_deb("--field", "Maintainer").rstrip("\n")
        self.assertEqual(len(entries), len(releases))
        for (time, name), (version, date) in zip(entries, releases):
            with self.subTest(version):
                day = datetime.datetime.fromtimestamp(int(time), datetime.timezone.utc).date()
                self.assertEqual(day.isoformat(), date)
                self.assertEqual(name, f"{maintainer} - {version}-1")
        changelog = query("--changelog")
        topics = re.findall(r"(?m)^\*\* (.*)$", news.split("\n* Version ")[1])
        self.assertEqual(re.findall(r"(?m)^- (.*):$", changelog.split("\n* ")[0]), topics)

    def test_arch_package_is_named_as_arch_names_packages_and_testpkg_accepts_it(self):
        if not ARCH_ARCHITECTURE:
            self.assertEqual(self.arch_packages, [])
            self.skipTest(f"Arch Linux ships no {DEBIAN_ARCHITECTURE}")
        self.assertEqual([package.name for package in self.arch_packages],
                         [f"fragmark-{VERSION}-1-{ARCH_ARCHITECTURE}.pkg.tar.zst"])
        result = subprocess.run(with_empty_pacman_database([TESTPKG, str(self.arch_packages[0])]),
                                capture_output=True, text=True, check=False, env=in_c_locale())
        self.assertEqual((result.stdout, result.returncode), ("Package is valid.\n", 0), result.stderr)

    def pacman(self, root: pathlib.Path, *arguments: str) -> str:
        """pacman on the root, with a configuration and a database of the root's own; as root in a
        user namespace of its own where the test is not root, since pacman installs only as root."""
        configuration = root.parent / "pacman.conf"
        # The package is not signed: the repository is.
        configuration.write_text(f"[options]\nArchitecture = {ARCH_ARCHITECTURE}\nSigLevel = Never\n",
                                 encoding="ascii")
        as_root = [] if os.geteuid() == 0 else [require_tool("unshare"), "--map-root-user", "--"]
        hooks = root.parent / "pacman-hooks"
        hooks.mkdir(exist_ok=True)
        result = subprocess.run([*as_root, PACMAN, "--config", str(configuration), "--root", str(root),
                                 "--dbpath", str(root / "var/lib/pacman"), "--cachedir", str(root.parent / "cache"),
                                 "--hookdir", str(hooks), "--logfile", "/dev/null", "--noconfirm",
                                 *arguments], capture_output=True, text=True, check=False, env=in_c_locale())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def test_arch_package_installs_the_debs_files_unaltered_runs_and_leaves_nothing(self):
        if not ARCH_ARCHITECTURE:
            self.skipTest(f"Arch Linux ships no {DEBIAN_ARCHITECTURE}")
        work = self.packages / "arch"
        root = work / "system"
        (root / "var/lib/pacman").mkdir(parents=True)
        self.pacman(root, "--upgrade", str(self.arch_packages[0]))
        installed = sorted(path.relative_to(root / "usr").as_posix()
                           for path in (root / "usr").rglob("*") if path.is_file())
        expected = sorted({re.sub(r"^games/", "bin/", name) for _, name in FILES}
                          - {"share/doc/fragmark/copyright"} | {"share/licenses/fragmark/LICENSE"})
        self.assertEqual(installed, expected)
        # Each file as the package holds it: a plain file of root's, with the .deb's mode, and
        # the licence readable by all.
        listing = subprocess.run([BSDTAR, "--list", "--verbose", "--file", str(self.arch_packages[0])],
                                 capture_output=True, text=True, check=True, env=in_c_locale()).stdout
        held = re.findall(r"(?m)^-(\S+) +\d+ (\S+) +(\S+) .* usr/(\S+)$", listing)
        modes = {re.sub(r"^games/", "bin/", name): mode for mode, name in FILES}
        modes["share/licenses/fragmark/LICENSE"] = "rw-r--r--"
        self.assertEqual(sorted(held), sorted((modes[name], "root", "root", name) for name in expected))
        self.assertTrue((root / "usr/bin/fragmark").read_bytes() == self.debs_program(),
                        "the Arch package's program is not the .deb's")
        self.assertEqual((root / "usr/share/licenses/fragmark/LICENSE").read_bytes(),
                         (pathlib.Path(__file__).parent.parent / "LICENSE").read_bytes())
        self.assertRegex(self.pacman(root, "--query", "--check", "--check", "fragmark"),
                         r"^fragmark: \d+ total files, 0 altered files\n$")
        assert_plays_typical_session(self, root / "usr/bin/fragmark")
        self.pacman(root, "--remove", "fragmark")
        database = root / "var/lib/pacman"
        self.assertEqual([path for path in root.rglob("*") if not path.is_relative_to(database)
                          and path not in (root / "var", root / "var/lib")], [])


if __name__ == "__main__":
    unittest.main()
