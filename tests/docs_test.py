# SPDX-License-Identifier: MIT
"""The manual page renders cleanly, the sample sessions in it and in the README are the real
one, the README's prerequisites, by purpose, are the ones CI installs, and no file but NEWS
names a release's version."""

import datetime
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import expected_screen, require_tool

GROFF = require_tool("groff")
SOURCE = pathlib.Path(__file__).resolve().parent.parent
# The program's page and its desktop launcher's, as the build wrote them for this version.
MANUAL = pathlib.Path(os.environ["FRAGMARK_BUILD_DIR"]) / "doc" / "fragmark.6"
MANUALS = (MANUAL, MANUAL.with_name("fragmark-window.6"))
README = SOURCE / "README.md"
# What CI installs, by purpose: "## purpose" headings, then "wanted package" lines.
DEBIAN_PACKAGES = SOURCE / ".ci" / "debian-packages"
PREREQUISITES = SOURCE / ".ci" / "install-prerequisites"
VERSION = os.environ["FRAGMARK_VERSION"]
RELEASE_DATE = os.environ["FRAGMARK_RELEASE_DATE"]
NEWS = SOURCE / "NEWS"


class DocsTest(unittest.TestCase):
    maxDiff = None

    def test_manuals_render_without_warnings(self):
        for manual in MANUALS:
            with self.subTest(manual.name):
                result = subprocess.run([GROFF, "-man", "-ww", "-z", str(manual)],
                                        capture_output=True, text=True, check=False)
                self.assertEqual(result.stderr, "")
                self.assertEqual(result.returncode, 0)

    def test_manuals_name_this_version(self):
        for manual in MANUALS:
            with self.subTest(manual.name):
                header = manual.read_text(encoding="utf-8").split("\n", 1)[0]
                title = manual.stem.upper()
                self.assertRegex(header, rf'^\.TH {title} 6 {RELEASE_DATE} "fragmark {re.escape(VERSION)}"')

    def test_version_and_date_are_news_first_heading(self):
        headings = re.findall(r"(?m)^\* Version (\S+) \((\d{4})-(\d\d)-(\d\d)\)$", NEWS.read_text(encoding="utf-8"))
        version, year, month, day = headings[0]
        self.assertEqual(VERSION, version)
        self.assertEqual(RELEASE_DATE, f"{year}-{month}-{day}")
        midnight = datetime.datetime(int(year), int(month), int(day), tzinfo=datetime.timezone.utc)
        self.assertEqual(int(os.environ["FRAGMARK_SOURCE_DATE_EPOCH"]), midnight.timestamp())

    def test_only_news_names_a_release(self):
        # Every other file takes the version from NEWS's first heading, through the build,
        # or names none: a file that names a release goes stale at the next one.  Written
        # as a regular expression too, its dots escaped.
        releases = re.findall(r"(?m)^\* Version (\S+) ", NEWS.read_text(encoding="utf-8"))
        self.assertIn(VERSION, releases)
        for release in releases:
            number = re.escape(release).replace(r"\.", r"\\?\.") + r"(?:\.0)*(?![\w]|\.\d)"
            mention = re.compile(rf"(?i)\bfragmark[-_ /]v?{number}|\bversion {number}")
            for path in tracked_files():
                if path == NEWS:
                    continue
                with self.subTest(release=release, file=str(path.relative_to(SOURCE))):
                    text = path.read_bytes().decode("latin-1")
                    self.assertEqual([found.group(0) for found in mention.finditer(text)], [])

    def test_sample_sessions_match_the_program(self):
        manual = MANUAL.read_text(encoding="utf-8")
        readme = README.read_text(encoding="utf-8")
        sessions = {
            "manual page": re.search(r"^\.EX\n(.*?)\n\.EE$", manual, re.DOTALL | re.MULTILINE)
                           .group(1).split("\n"),
            "README": re.search(r"^```\n(.*?)\n```$", readme, re.DOTALL | re.MULTILINE)
                      .group(1).split("\n"),
        }
        for name, session in sessions.items():
            with self.subTest(name):
                expected = expected_screen()
                if name == "README":
                    # The README names no version: its banner shows where the version goes.
                    expected = [line.replace(f"Fragmark v{VERSION}", "Fragmark v<version>") for line in expected]
                self.assertEqual(session, expected)

    def test_readme_lists_the_packages_of_every_purpose(self):
        expected = ["| purpose | for | packages |", "| --- | --- | --- |"]
        for name, what, packages in purposes():
            expected.append(f"| `{name}` | {what} | {' '.join(packages)} |")
        readme = README.read_text(encoding="utf-8").split("\n")
        start = readme.index(expected[0])
        self.assertEqual(readme[start:start + len(expected) + 1], expected + [""])

    def test_prerequisites_script_installs_only_what_is_missing(self):
        # A machine that has only what each row puts on PATH, and what the
        # script itself runs; its --print names what it would install.  Its
        # apt knows a clang of LLVM 42.
        everything = {package.replace("{llvm}", "42") for _, _, packages in purposes() for package in packages}
        rows = (
            # (commands on PATH, purposes asked, packages printed, exit status)
            ((), ("build",), ["cmake", "g++", "gzip", "dpkg", "rpm", "makepkg", "libarchive-tools", "zstd",
                              "librsvg2-bin", "icoutils"], 0),
            (("cmake", "g++", "rpmbuild", "makepkg", "bsdtar", "zstd", "rsvg-convert"), ("build",),
             ["gzip", "dpkg", "icoutils"], 0),
            (("cmake", "g++", "gzip", "dpkg-deb", "rpmbuild", "makepkg", "bsdtar", "zstd", "rsvg-convert",
              "icotool"), ("build",), [], 0),
            # A Node.js from elsewhere, which brings its own npm, stays.
            (("node", "npm"), ("web",), None, 0),
            (("node",), ("web",), None, 0),
            ((), ("no-such-purpose",), [], 2),
        )
        for commands, asked, printed, status in rows:
            with self.subTest(commands=commands, asked=asked), \
                    tempfile.TemporaryDirectory() as bin_folder:
                for tool in ("sed", "grep", "dirname", "id"):
                    os.symlink(shutil.which(tool), os.path.join(bin_folder, tool))
                for command in commands:
                    stub(bin_folder, command, "")
                stub(bin_folder, "apt-cache", APT_CACHE_KNOWS_CLANG_42)
                result = subprocess.run(["/bin/sh", str(PREREQUISITES), "--print", *asked],
                                        env={"PATH": bin_folder}, capture_output=True,
                                        text=True, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                listed = result.stdout.split()
                self.assertLessEqual(set(listed), everything)
                if printed is not None:
                    self.assertEqual(listed, printed)
                if "node" in commands:
                    self.assertNotIn("nodejs", listed)
                    self.assertEqual("npm" in listed, "npm" not in commands)

    def test_prerequisites_are_of_the_llvm_of_debians_clang(self):
        # {llvm} is what the installed clang depends on, else what apt's
        # lists say clang depends on; --print, which changes nothing, fails
        # where neither tells.
        installed_clang_41 = (
            'case "$*" in *"{Status}|"*" clang") echo "install ok installed|clang-41 (>= 41~)";; *) exit 1;; esac'
        )
        rows = (
            # (dpkg-query's answers, apt-cache's answers, LLVM printed or exit status)
            (None, APT_CACHE_KNOWS_CLANG_42, "42"),
            (installed_clang_41, APT_CACHE_KNOWS_CLANG_42, "41"),
            (installed_clang_41, None, "41"),
            ("exit 1", "exit 0", 1),
        )
        wanted = {package for name, _, packages in purposes() if name in ("tests", "web")
                  for package in packages if "{llvm}" in package}
        self.assertTrue(wanted)
        for dpkg_query, apt_cache, llvm in rows:
            with self.subTest(dpkg_query=dpkg_query, apt_cache=apt_cache), \
                    tempfile.TemporaryDirectory() as bin_folder:
                for tool in ("sed", "grep", "dirname", "id"):
                    os.symlink(shutil.which(tool), os.path.join(bin_folder, tool))
                for command, script in (("dpkg-query", dpkg_query), ("apt-cache", apt_cache)):
                    if script is not None:
                        stub(bin_folder, command, script)
                result = subprocess.run(["/bin/sh", str(PREREQUISITES), "--print", "tests", "web"],
                                        env={"PATH": bin_folder}, capture_output=True,
                                        text=True, check=False)
                if isinstance(llvm, int):
                    self.assertEqual(result.returncode, llvm)
                    self.assertEqual(result.stdout, "")
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                listed = set(result.stdout.split())
                self.assertLessEqual({package.replace("{llvm}", llvm) for package in wanted}, listed)
                self.assertFalse([package for package in listed if "{llvm}" in package])


# apt-cache depends, as it answers for Debian's clang package.
APT_CACHE_KNOWS_CLANG_42 = 'if [ "$*" = "depends clang" ]; then printf "clang\\n  Depends: clang-42\\n"; fi'


def tracked_files() -> list[pathlib.Path]:
    """The files of the source: those that git tracks, or in a source tarball, which holds
    them alone, every file."""
    if (SOURCE / ".git").exists() and shutil.which("git"):
        listing = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z"], capture_output=True,
                                 check=True).stdout.decode("utf-8")
        return [SOURCE / name for name in listing.split("\0") if name and (SOURCE / name).is_file()]
    # A build's folder inside the source is none of it.
    builds = [cache.parent for cache in SOURCE.rglob("CMakeCache.txt")]
    return [path for path in SOURCE.rglob("*")
            if path.is_file() and not any(path.is_relative_to(build) for build in builds)]


def stub(folder: str, command: str, script: str):
    """A command in `folder` that runs `script`."""
    path = pathlib.Path(folder, command)
    path.write_text(f"#!/bin/sh\n{script}\n", encoding="ascii")
    path.chmod(0o755)


def purposes() -> list[tuple[str, str, list[str]]]:
    """The "## name: what for" headings of .ci/debian-packages, each with its packages."""
    found = []
    for line in DEBIAN_PACKAGES.read_text(encoding="utf-8").split("\n"):
        if line.startswith("## "):
            name, what = line.removeprefix("## ").split(": ", 1)
            found.append((name, what, []))
        elif line and not line.startswith("#"):
            package = line.split()[1]
            if package not in found[-1][2]:
                found[-1][2].append(package)
    return found

if __name__ == "__main__":
    unittest.main()
