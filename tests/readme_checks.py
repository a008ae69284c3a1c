# SPDX-License-Identifier: MIT
"""The README's lines for checking a download, and for trusting the release key with rpm and
pacman, run as written against the signed release served on 127.0.0.1, from an empty home with
an empty GnuPG home: they pass on the release as it is, and fail, at the line that checks it,
on a changed byte. Only the address is the served one; sudo, and rpm, dnf, zypper, pacman and
pacman-key, are shell functions that run the real tools in a root of the test's own.

A mixin for the test that makes the release files, beside RepositoryChecks."""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import tempfile

from harness import assert_plays_typical_session, require_tool
from http_server import served
from repository_checks import README_URL, as_root, run

SOURCE = pathlib.Path(__file__).resolve().parent.parent
README = (SOURCE / "README.md").read_text(encoding="utf-8")
GPG = require_tool("gpg")
GPGCONF = require_tool("gpgconf")
RPM = require_tool("rpm")
require_tool("curl")
VERSION = os.environ["FRAGMARK_VERSION"]
DEB = f"fragmark_{VERSION}_amd64.deb"
RPM_FILE = f"fragmark-{VERSION}-1.x86_64.rpm"


def readme_block(containing: str) -> list[str]:
    """The lines of the README's indented command block that holds `containing`."""
    for block in re.findall(r"(?m)(?:^    \S.*\n)+", README):
        if containing in block:
            return [line[4:] for line in block.splitlines()]
    raise AssertionError(f"the README has no command block with {containing!r}")


def changed_byte(path: pathlib.Path, offset: int | None = None) -> None:
    """One byte of the file changed, by default one in its middle."""
    data = bytearray(path.read_bytes())
    offset = len(data) // 2 if offset is None else offset
    data[offset] ^= 0x01
    path.write_bytes(bytes(data))


def changed_digest(sums: pathlib.Path) -> None:
    """One digit changed of the digest that SHA256SUMS gives the source tarball, which the
    player did not download: only the signature can tell."""
    text = sums.read_text(encoding="ascii")
    line = re.search(rf"(?m)^([0-9a-f])([0-9a-f]{{63}}  fragmark-{re.escape(VERSION)}\.tar\.gz)$", text)
    digit = "1" if line.group(1) == "0" else "0"
    sums.write_text(text[:line.start()] + digit + line.group(2) + text[line.end():], encoding="ascii")


class ReadmeChecks:
    maxDiff = None

    def player(self) -> tuple[pathlib.Path, dict[str, str]]:
        """A player's download folder, holding what the release page offers, and an environment
        whose home, and GnuPG home in it, are empty."""
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        downloads = folder / "downloads"
        downloads.mkdir()
        for name in ("SHA256SUMS", "SHA256SUMS.asc", "fragmark.fingerprint", DEB, RPM_FILE):
            shutil.copy(self.dist / name, downloads / name)
        home = folder / "home"
        home.mkdir()
        environment = {name: value for name, value in os.environ.items() if name != "GNUPGHOME"}
        environment.update(HOME=str(home), LC_ALL="C")
        self.addCleanup(subprocess.run, [GPGCONF, "--kill", "all"], env=environment, check=False)
        return downloads, environment

    def run_lines(self, lines: list[str], url: str, folder: pathlib.Path, environment: dict[str, str],
                  functions: str = "") -> tuple[int | None, str]:
        """Each line in turn, as a shell runs it, with the served address for the release's: the
        index of the first that fails, or None, and what they printed."""
        said = ""
        for index, line in enumerate(lines):
            # bash, as a player's terminal has it, which takes pacman-key as a function's name.
            result = run(["bash", "-c", functions + line.replace(README_URL, url)], cwd=folder, env=environment)
            said += f"$ {line}\n{result.stdout}{result.stderr}"
            if result.returncode != 0:
                return index, said
        return None, said

    def served_release(self, change: str) -> pathlib.Path:
        """A copy of the release files to serve, with `change` made in it: nothing, another key
        served as the release's."""
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        shutil.copytree(self.dist / "repos", folder / "repos")
        if change == "another key":
            (folder / "repos/fragmark.asc").write_text(self.other_key()[2], encoding="ascii")
        return folder

    def test_readme_checks_the_download_and_its_signature(self):
        checksums = readme_block("sha256sum --check")
        signature = readme_block("gpg --verify SHA256SUMS.asc SHA256SUMS")
        lines = [*checksums, *signature]
        self.assertEqual(checksums, ["sha256sum --check --ignore-missing SHA256SUMS"])
        verifying = lines.index("gpg --verify SHA256SUMS.asc SHA256SUMS")
        fingerprint_check = next(index for index, line in enumerate(lines) if "gpg --show-keys" in line)
        # What is changed, in the player's downloads or on the host, and the line that must catch it.
        cases = {
            "nothing": (None, None),
            "a byte of the .deb": (lambda downloads: changed_byte(downloads / DEB), 0),
            "a byte of SHA256SUMS": (lambda downloads: changed_digest(downloads / "SHA256SUMS"), verifying),
            "a byte of the fingerprint": (lambda downloads: changed_byte(downloads / "fragmark.fingerprint", 0),
                                          fingerprint_check),
            "another key": (None, fingerprint_check),
        }
        for change, (alter, failing) in cases.items():
            with self.subTest(change=change):
                downloads, environment = self.player()
                if alter:
                    alter(downloads)
                with served(self.served_release(change)) as url:
                    failed, said = self.run_lines(lines, url, downloads, environment)
                self.assertEqual(failed, failing, said)
                if failing is None:
                    self.assertIn(f"fpr:::::::::{self.key}:", said)
                    self.assertIn('gpg: Good signature from "Fragmark release test', said)

    def rpm_functions(self, root: pathlib.Path) -> str:
        """sudo, rpm, dnf and zypper as shell functions that work in `root`, configured as the
        player's machine would be, with no repository. They keep the test's home, where
        Debian's rpm finds the database of a root that it made."""
        config = root.parent / f"{root.name}-dnf.conf"
        config.write_text(f"[main]\nreposdir={root}/etc/yum.repos.d\ncachedir={root}/var/cache/dnf\n"
                          f"logdir={root}/var/log\npersistdir={root}/var/lib/dnf\n"
                          "install_weak_deps=False\nplugins=False\n", encoding="utf-8")
        (root / "etc/yum.repos.d").mkdir(parents=True, exist_ok=True)
        (root / "etc/zypp").mkdir(parents=True, exist_ok=True)
        (root / "etc/zypp/zypp.conf").write_text("[main]\narch = x86_64\n", encoding="utf-8")
        wrapped = {
            "sudo": as_root([]),
            "rpm": as_root([RPM, f"--root={root}"]),
            "dnf": as_root([require_tool("dnf"), "--assumeyes", f"--config={config}", f"--installroot={root}",
                            "--releasever=1", "--forcearch=x86_64"]),
            "zypper": ["env", f"ZYPP_LOGFILE={root}/zypper.log",
                       *as_root([require_tool("zypper"), "--non-interactive", "--root", str(root)])],
        }
        home = ["env", f"HOME={os.environ.get('HOME', '/')}"]
        return "".join(f'{name}() {{ {shlex.join(command if name == "sudo" else [*home, *command])} "$@"; }}\n'
                       for name, command in wrapped.items())

    def test_readme_checks_and_installs_a_downloaded_rpm(self):
        key_lines = readme_block(f"curl -fsSLO {README_URL}/repos/fragmark.asc")[:2]
        rpm_lines = readme_block("rpm --checksig")
        lines = [*key_lines, *rpm_lines]
        checking = next(index for index, line in enumerate(lines) if line.startswith("rpm --checksig"))
        installs = [index for index, line in enumerate(lines) if " install ./" in line]
        cases = {"nothing": None, "a byte of the .rpm": checking}
        for change, failing in cases.items():
            for install in installs:
                with self.subTest(change=change, install=lines[install].split()[1]):
                    downloads, environment = self.player()
                    if failing is not None:
                        changed_byte(downloads / RPM_FILE)
                    root = self.rpm_root()
                    chosen = [line for index, line in enumerate(lines) if index not in installs or index == install]
                    with served(self.served_release("nothing")) as url:
                        failed, said = self.run_lines(chosen, url, downloads, environment, self.rpm_functions(root))
                    if failing is None:
                        self.assertIsNone(failed, said)
                        self.assertIn(f"{RPM_FILE}: digests signatures OK\n", said)
                        assert_plays_typical_session(self, root / "usr/bin/fragmark")
                    else:
                        self.assertEqual(failed, failing, said)
                        # The install refuses the changed package even past the check.
                        refused, said = self.run_lines([lines[install]], url, downloads, environment,
                                                       self.rpm_functions(root))
                        self.assertEqual(refused, 0, said)
                        self.assertFalse((root / "usr/bin/fragmark").exists())

    def test_readme_trusts_the_release_key_for_pacman(self):
        lines = readme_block("pacman-key --lsign-key")
        root = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        for folder in ("var/lib/pacman", "cache", "gnupg", "hooks"):
            (root / folder).mkdir(parents=True)
        configuration = root / "pacman.conf"
        configuration.write_text("[options]\nArchitecture = x86_64\nSigLevel = Required\n", encoding="utf-8")
        functions = (f'sudo() {{ {shlex.join(as_root([]))} "$@"; }}\n'
                     f'pacman-key() {{ {shlex.join(as_root([require_tool("pacman-key")]))} '
                     f'--config {shlex.quote(str(configuration))} --gpgdir {shlex.quote(str(root / "gnupg"))} "$@"; }}\n')
        downloads, environment = self.player()
        # Fetched beside the key, as the lines do.
        (downloads / "fragmark.fingerprint").unlink()
        with served(self.served_release("nothing")) as url:
            initialised = run(as_root([require_tool("pacman-key"), "--config", str(configuration),
                                       "--gpgdir", str(root / "gnupg"), "--init"]))
            self.assertEqual(initialised.returncode, 0, initialised.stderr)
            failed, said = self.run_lines(lines, url, downloads, environment, functions)
        self.addCleanup(run, [GPGCONF, "--kill", "all"], env={**os.environ, "GNUPGHOME": str(root / "gnupg")})
        self.assertIsNone(failed, said)
        # pacman's keyring holds the release key, valid in full: signed by its own master key.
        listing = run([GPG, "--homedir", str(root / "gnupg"), "--batch", "--with-colons", "--list-keys", self.key])
        self.assertRegex(listing.stdout, r"(?m)^pub:f:")
