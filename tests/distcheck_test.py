# SPDX-License-Identifier: MIT
"""The source tarball builds as a distribution builds it: unpacked into a folder that
nothing can write to, configured out of tree with plain cmake and the test suite, with no
network and no git, it builds and passes its own suite; it installs into a DESTDIR what it
should, uninstalls to nothing, and the source stays as the tarball has it."""

import hashlib
import os
import pathlib
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from harness import assert_plays_typical_session, require_tool

CMAKE = require_tool("cmake")
UNSHARE = require_tool("unshare")
SOURCE = pathlib.Path(__file__).resolve().parent.parent
VERSION = os.environ["FRAGMARK_VERSION"]
RELEASE = f"fragmark-{VERSION}"
PREFIX = "/usr"
# What the install puts under the prefix, as a distribution's package takes it.
INSTALLED = sorted([
    "bin/fragmark",
    "bin/fragmark-window",
    "share/applications/org.example.fragmark.desktop",
    "share/doc/fragmark/changelog.gz",
    "share/doc/fragmark/copyright",
    *(f"share/icons/hicolor/{size}x{size}/apps/fragmark.png"
      for size in (16, 22, 24, 32, 48, 64, 128, 256)),
    "share/icons/hicolor/scalable/apps/fragmark.svg",
    "share/man/man6/fragmark-window.6.gz",
    "share/man/man6/fragmark.6.gz",
    "share/metainfo/org.example.fragmark.metainfo.xml",
])

# Run in a mount and network namespace of its own (a user namespace too, where the test
# is not root, so that it may mount): the source becomes a read-only bind mount, which
# binds root too, every git on PATH is hidden under /dev/null, which cannot be run, and
# the build, its suite and the install run there.  $1 is the source, $2 the build folder,
# $3 the DESTDIR, $4 the prefix.
IN_NAMESPACE = r"""
mount --bind "$1" "$1"
mount -o remount,bind,ro "$1"
for git in $(which -a git); do mount --bind /dev/null "$git"; done
if command -v git; then exit 1; fi
cmake -S "$1" -B "$2" -DBUILD_TESTING=ON -DCMAKE_INSTALL_PREFIX="$4"
cmake --build "$2" --parallel
ctest --test-dir "$2" --output-on-failure --no-tests=error --parallel 4
DESTDIR="$3" cmake --install "$2"
"""


def listing(folder: pathlib.Path) -> dict[str, tuple]:
    """Every path under `folder`: its mode and, for a file, its size and digest."""
    entries = {}
    for path in sorted(folder.rglob("*")):
        status = path.lstat()
        content = hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else None
        entries[str(path.relative_to(folder))] = (status.st_mode, status.st_size if content else 0, content)
    return entries


def files_under(folder: pathlib.Path) -> list[str]:
    return sorted(str(path.relative_to(folder)) for path in folder.rglob("*") if not path.is_dir())


class DistcheckTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        work = pathlib.Path(cls.work.name)
        # The tarball of this commit, as the dist workflow makes it.
        subprocess.run([CMAKE, "--preset", "dist", "-B", str(work / "dist-work"), "--log-level=WARNING"],
                       cwd=SOURCE, check=True, capture_output=True)
        subprocess.run([CMAKE, "--build", str(work / "dist-work"), "--target", "source_tarball"],
                       check=True, capture_output=True)
        cls.tarball = work / "dist-work" / f"{RELEASE}.tar.gz"
        cls.unpacked = work / "unpacked"
        with tarfile.open(cls.tarball) as tarball:
            tarball.extractall(cls.unpacked)
        cls.source = cls.unpacked / RELEASE
        cls.before = listing(cls.source)
        cls.build = work / "build"
        cls.destdir = work / "destdir"
        namespaces = ["--mount", "--net"] + (["--map-root-user"] if os.geteuid() != 0 else [])
        # As a distribution's build starts: with nothing of this suite's own settings.
        environment = {name: value for name, value in os.environ.items()
                       if not name.startswith("FRAGMARK") and name != "CPACK"}
        cls.result = subprocess.run(
            [UNSHARE, *namespaces, "--", "/bin/sh", "-euxc", IN_NAMESPACE, "sh",
             str(cls.source), str(cls.build), str(cls.destdir), PREFIX],
            env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def setUp(self):
        if self.result.returncode != 0:
            tail = "\n".join(self.result.stdout.splitlines()[-150:])
            self.fail(f"the build from the tarball failed, exit status {self.result.returncode}:\n{tail}")

    def test_suite_passed_on_the_build_from_the_tarball(self):
        self.assertIn("100% tests passed", self.result.stdout)

    def test_nothing_is_written_into_the_source(self):
        self.assertEqual(listing(self.source), self.before)
        with tarfile.open(self.tarball) as tarball:
            archived = sorted(member.name.removeprefix(f"{RELEASE}/") for member in tarball
                              if member.name != RELEASE)
        self.assertEqual(sorted(self.before), archived)

    def test_install_puts_the_files_under_the_prefix(self):
        self.assertEqual(files_under(self.destdir), [f"{PREFIX[1:]}/{name}" for name in INSTALLED])
        assert_plays_typical_session(self, self.destdir / PREFIX[1:] / "bin" / "fragmark")

    def test_uninstall_leaves_nothing(self):
        # As the README uninstalls: every file that the install lists goes (the
        # list names them as installed, without the DESTDIR), and no other file is left.
        copy = pathlib.Path(self.work.name) / "uninstalled"
        shutil.copytree(self.destdir, copy, symlinks=True)
        manifest = (self.build / "install_manifest.txt").read_text(encoding="utf-8").split("\n")
        self.assertEqual(sorted(filter(None, manifest)), [f"{PREFIX}/{name}" for name in INSTALLED])
        for installed in filter(None, manifest):
            (copy / installed.removeprefix("/")).unlink()
        self.assertEqual(files_under(copy), [])


if __name__ == "__main__":
    unittest.main()
