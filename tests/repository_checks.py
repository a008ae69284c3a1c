# SPDX-License-Identifier: MIT
"""The release's repositories, served on 127.0.0.1 by a static server of the test's own, as
a player's package manager meets them: apt, dnf, zypper and pacman each check the signature,
install Fragmark into a root of the test's own and refuse metadata altered after signing; apt
and dnf upgrade 1.0, a test build, to this release. Nothing is installed on this machine.

A mixin for the test that makes the release files: it gives `dist`, the signed release
files, `gnupg_home` and `key`, the throwaway key that signed them, and `scratch`, a folder for its own use."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile

from harness import assert_plays_typical_session, require_tool
from http_server import served

SOURCE = pathlib.Path(__file__).resolve().parent.parent
CMAKE = require_tool("cmake")
APT_GET = require_tool("apt-get")
DPKG_DEB = require_tool("dpkg-deb")
DNF = require_tool("dnf")
ZYPPER = require_tool("zypper")
PACMAN = require_tool("pacman")
PACMAN_KEY = require_tool("pacman-key")
RPMBUILD = require_tool("rpmbuild")
GPG = require_tool("gpg")
RPMSIGN = require_tool("rpmsign")
CREATEREPO_C = require_tool("createrepo_c")
UNSHARE = require_tool("unshare")
VERSION = os.environ["FRAGMARK_VERSION"]
# The release page's command for a signed release, which the test that makes the release files
# runs as written but for the key: the address in it is the one that the release files name for
# the repositories, which the tests serve locally.
SIGNED_RELEASE = re.search(r"(?m)^    (FRAGMARK_SIGNING_KEY=(\S+) FRAGMARK_RELEASE_URL=(\S+) cmake --workflow --preset dist)$",
                           (SOURCE / "doc/release.md").read_text(encoding="utf-8"))
SIGNED_RELEASE_COMMAND, SIGNED_RELEASE_KEY, RELEASE_URL = SIGNED_RELEASE.groups()
# The address that the README's lines name, the example one.
README_URL = re.search(r'set\(FRAGMARK_EXAMPLE_RELEASE_URL "([^"]+)"\)',
                       (SOURCE / "cmake/release/release-url.cmake").read_text(encoding="utf-8")).group(1)


def run(command: list[str], **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, text=True, check=False, **options)


def as_root(command: list[str]) -> list[str]:
    """The command as root: itself where the test is root, else root in a user namespace."""
    return command if os.geteuid() == 0 else [UNSHARE, "--map-root-user", "--", *command]


def another_key(home: pathlib.Path) -> tuple[str, str]:
    """A key that is not the release's, in a GnuPG home of its own: its fingerprint and its
    public half, armoured."""
    home.mkdir(mode=0o700)
    environment = {**os.environ, "GNUPGHOME": str(home)}
    subprocess.run([GPG, "--batch", "--quiet", "--passphrase", "", "--quick-generate-key",
                    "Not the release key <other@example.org>", "ed25519", "sign", "never"],
                   env=environment, check=True, capture_output=True)
    listing = subprocess.run([GPG, "--batch", "--with-colons", "--list-secret-keys"], env=environment,
                             check=True, capture_output=True, text=True).stdout
    fingerprint = re.search(r"(?m)^fpr:+([0-9A-F]{40}):", listing).group(1)
    armoured = subprocess.run([GPG, "--batch", "--armor", "--export", fingerprint], env=environment,
                              check=True, capture_output=True, text=True).stdout
    return fingerprint, armoured


class RepositoryChecks:
    maxDiff = None

    def other_key(self) -> tuple[pathlib.Path, str, str]:
        if not hasattr(type(self), "_other_key"):
            home = pathlib.Path(tempfile.mkdtemp(dir=self.scratch)) / "gnupg"
            type(self)._other_key = (home, *another_key(home))
        return type(self)._other_key

    def repositories_with_a_package_of_another_key(self) -> pathlib.Path:
        """The release's repositories, but for an x86_64 .rpm signed by another key than the
        release's: its metadata made again for it and signed with the release key, so that only
        the package's own signature can tell."""
        folder = self.repositories()
        repository = folder / "repos/rpm/x86_64"
        (package,) = repository.glob("*.rpm")
        home, fingerprint, _ = self.other_key()
        result = run([RPMSIGN, "--resign", "--define", f"_gpg_name {fingerprint}", "--define", f"__gpg {GPG}",
                      str(package)],
                     env={**os.environ, "GNUPGHOME": str(home), "HOME": str(home.parent)})
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        result = run([CREATEREPO_C, "--quiet", "--no-database", "--checksum=sha256", "--general-compress-type=gz",
                      "--workers=1", "."], cwd=repository)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run([GPG, "--batch", "--yes", f"--local-user={self.key}", "--armor", "--detach-sign",
                      "--output", str(repository / "repodata/repomd.xml.asc"), str(repository / "repodata/repomd.xml")],
                     env={**os.environ, "GNUPGHOME": str(self.gnupg_home)})
        self.assertEqual(result.returncode, 0, result.stderr)
        return folder

    # The folder to serve: the release's own repositories, or a copy to alter.
    def repositories(self, altered: str = "") -> pathlib.Path:
        folder = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        shutil.copytree(self.dist / "repos", folder / "repos")
        if altered:
            path = folder / "repos" / altered
            text = path.read_text(encoding="utf-8")
            # One digit of the first digest that the file names, after it was signed.
            digest = re.search(r"[0-9a-f]{64}", text)
            changed = "0" if text[digest.start()] != "0" else "1"
            path.write_text(text[:digest.start()] + changed + text[digest.start() + 1:], encoding="utf-8")
        return folder

    def players_file(self, name: str, url: str) -> str:
        """A file that the player drops in place, for the repositories served at `url`."""
        text = (self.dist / "repos" / name).read_text(encoding="utf-8")
        self.assertIn(RELEASE_URL, text)
        return text.replace(RELEASE_URL, url)

    # apt

    def apt(self, root: pathlib.Path, *arguments: str) -> subprocess.CompletedProcess:
        return run([APT_GET, "--quiet", "--yes", *arguments],
                   env={**os.environ, "APT_CONFIG": str(root / "apt.conf"), "DEBIAN_FRONTEND": "noninteractive"})

    def apt_root(self, url: str) -> pathlib.Path:
        """A root with apt's and dpkg's state of its own, which names the repository at `url` as a
        player does: fragmark.sources and the key in the places that they name."""
        root = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        for folder in ("etc/apt/sources.list.d", "etc/apt/apt.conf.d", "etc/apt/preferences.d",
                       "etc/apt/trusted.gpg.d", "etc/apt/keyrings", "var/lib/apt/lists/partial",
                       "var/cache/apt/archives/partial", "var/lib/dpkg/info", "var/lib/dpkg/updates",
                       "var/lib/dpkg/triggers", "var/log/apt"):
            (root / folder).mkdir(parents=True)
        (root / "var/lib/dpkg/status").touch()
        sources = self.players_file("apt/fragmark.sources", url)
        self.assertIn("\nSigned-By: /etc/apt/keyrings/fragmark.asc\n", sources)
        (root / "etc/apt/sources.list.d/fragmark.sources").write_text(
            sources.replace("/etc/apt/keyrings/", f"{root}/etc/apt/keyrings/"), encoding="utf-8")
        shutil.copy(self.dist / "repos/fragmark.asc", root / "etc/apt/keyrings/fragmark.asc")
        # Everything under the root: apt reads no configuration of this machine's, and its dpkg
        # installs into the root.
        (root / "apt.conf").write_text(
            f'Dir "{root}/";\n'
            'Dir::Bin::dpkg "/usr/bin/dpkg";\n'
            'Dir::Bin::Methods "/usr/lib/apt/methods";\n'
            f'Dir::State::status "{root}/var/lib/dpkg/status";\n'
            'APT::Architecture "amd64";\n'
            'APT::Architectures { "amd64"; };\n'
            'Debug::NoLocking "true";\n'
            f'DPkg::Options {{ "--root={root}"; "--log=/dev/null"; "--force-not-root"; }};\n'
            'DPkg::Use-Pty "false";\n'
            'APT::Sandbox::User "root";\n', encoding="utf-8")
        return root

    def test_apt_installs_from_the_signed_repository(self):
        with served(self.repositories()) as url:
            root = self.apt_root(url)
            update = self.apt(root, "update")
            self.assertEqual(update.returncode, 0, update.stdout + update.stderr)
            self.assertNotRegex(update.stdout + update.stderr, r"(?m)^(W|E):")
            install = self.apt(root, "install", "fragmark")
            self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        assert_plays_typical_session(self, root / "usr/games/fragmark")

    def test_apt_refuses_a_release_file_altered_after_signing(self):
        with served(self.repositories("apt/dists/stable/InRelease")) as url:
            root = self.apt_root(url)
            update = self.apt(root, "update")
        self.assertNotEqual(update.returncode, 0, update.stdout)
        # As apt says it through gpgv before apt 3.0, and through sqv from then on.
        self.assertRegex(update.stderr, r"(?m)^W: (GPG error: .* signatures were invalid: BADSIG "
                                        r"|OpenPGP signature verification failed: .* Message has been manipulated)")
        self.assertEqual(list((root / "var/lib/apt/lists").glob("*Packages*")), [])

    # dnf and zypper

    def rpm_root(self) -> pathlib.Path:
        """A root whose rpm database has a shell, which the launcher needs; it is a fixture of
        the test's own, with no files."""
        root = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        shell = self.built_test_rpm("test-shell", "1", "Provides: /bin/sh\n")
        result = run(as_root([require_tool("rpm"), f"--root={root}", "--install", "--nodeps", str(shell)]))
        self.assertEqual(result.returncode, 0, result.stderr)
        return root

    def built_test_rpm(self, name: str, version: str, preamble: str = "", files: str = "") -> pathlib.Path:
        """A small x86_64 .rpm built for the test."""
        top = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        recipe = top / f"{name}-recipe"
        recipe.write_text(f"Name: {name}\nVersion: {version}\nRelease: 1\nSummary: A test build\n"
                          f"License: MIT\n{preamble}\n%description\nA test build.\n\n"
                          f"%install\n{files}\n%files\n" + ("/usr/bin/*\n" if files else ""),
                          encoding="utf-8")
        result = run([RPMBUILD, "--quiet", "-bb", "--target", "x86_64", "--define", f"_topdir {top}",
                      "--define", f"_dbpath {top}/rpmdb", "--define", "__spec_install_post /bin/true",
                      str(recipe)])
        self.assertEqual(result.returncode, 0, result.stderr)
        (rpm,) = top.glob("RPMS/*/*.rpm")
        return rpm

    def dnf_config(self, root: pathlib.Path, url: str) -> pathlib.Path:
        (root / "etc/yum.repos.d").mkdir(parents=True, exist_ok=True)
        (root / "etc/yum.repos.d/fragmark.repo").write_text(self.players_file("rpm/fragmark.repo", url),
                                                            encoding="utf-8")
        config = root.parent / f"{root.name}-dnf.conf"
        config.write_text(f"[main]\nreposdir={root}/etc/yum.repos.d\ncachedir={root}/var/cache/dnf\n"
                          f"logdir={root}/var/log\npersistdir={root}/var/lib/dnf\n"
                          "install_weak_deps=False\nplugins=False\n", encoding="utf-8")
        return config

    def dnf(self, root: pathlib.Path, config: pathlib.Path, *arguments: str) -> subprocess.CompletedProcess:
        return run(as_root([DNF, "--assumeyes", f"--config={config}", f"--installroot={root}",
                            "--releasever=1", "--forcearch=x86_64", "--setopt=*.skip_if_unavailable=False",
                            *arguments]))

    def test_dnf_installs_from_the_signed_repository_with_the_key_imported(self):
        root = self.rpm_root()
        with served(self.repositories()) as url:
            config = self.dnf_config(root, url)
            install = self.dnf(root, config, "install", "fragmark")
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        # The key that the player's .repo file names, the release's.
        self.assertIn(f"Importing GPG key 0x{self.key[-8:]}:", install.stderr)
        self.assertIn(f"Fingerprint: {' '.join(re.findall('....', self.key))}\n", install.stderr)
        assert_plays_typical_session(self, root / "usr/bin/fragmark")

    def test_dnf_refuses_an_altered_repomd(self):
        root = self.rpm_root()
        with served(self.repositories("rpm/x86_64/repodata/repomd.xml")) as url:
            config = self.dnf_config(root, url)
            install = self.dnf(root, config, "install", "fragmark")
        self.assertNotEqual(install.returncode, 0, install.stdout)
        self.assertIn("repomd.xml GPG signature verification error: Bad GPG signature", install.stderr)
        self.assertFalse((root / "usr/bin/fragmark").exists())

    def zypper(self, root: pathlib.Path, *arguments: str) -> subprocess.CompletedProcess:
        # Its log too is the root's, not this machine's.
        return run(as_root([ZYPPER, "--non-interactive", "--root", str(root), *arguments]),
                   env={**os.environ, "ZYPP_LOGFILE": str(root / "zypper.log")})

    def zypper_root(self, folder: pathlib.Path, url: str) -> pathlib.Path:
        """A root that has added the repository as the README adds it, by the address of its
        .repo file, which here is the served copy's, naming the local address."""
        root = self.rpm_root()
        (folder / "repos/rpm/fragmark.repo").write_text(self.players_file("rpm/fragmark.repo", url),
                                                        encoding="utf-8")
        # zypper takes the architecture from the machine, and $basearch with it.
        (root / "etc/zypp").mkdir(parents=True)
        (root / "etc/zypp/zypp.conf").write_text("[main]\narch = x86_64\n", encoding="utf-8")
        added = self.zypper(root, "addrepo", f"{url}/repos/rpm/fragmark.repo")
        self.assertEqual(added.returncode, 0, added.stdout + added.stderr)
        self.assertNotIn("GPG checking is disabled", added.stdout + added.stderr)
        return root

    def test_zypper_installs_from_the_signed_repository_with_the_key_imported(self):
        folder = self.repositories()
        with served(folder) as url:
            root = self.zypper_root(folder, url)
            refresh = self.zypper(root, "--gpg-auto-import-keys", "refresh")
            self.assertEqual(refresh.returncode, 0, refresh.stdout + refresh.stderr)
            install = self.zypper(root, "install", "fragmark")
        self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
        assert_plays_typical_session(self, root / "usr/bin/fragmark")

    def test_zypper_refuses_an_altered_repomd(self):
        folder = self.repositories("rpm/x86_64/repodata/repomd.xml")
        with served(folder) as url:
            root = self.zypper_root(folder, url)
            refresh = self.zypper(root, "--gpg-auto-import-keys", "refresh")
        self.assertNotEqual(refresh.returncode, 0, refresh.stdout)
        self.assertIn("Signature verification failed for file 'repomd.xml'", refresh.stderr)

    def test_dnf_and_zypper_refuse_a_package_signed_by_another_key(self):
        folder = self.repositories_with_a_package_of_another_key()
        for tool in ("dnf", "zypper"):
            with self.subTest(tool), served(folder) as url:
                if tool == "dnf":
                    root = self.rpm_root()
                    install = self.dnf(root, self.dnf_config(root, url), "install", "fragmark")
                    refusal = "GPG check FAILED"
                else:
                    root = self.zypper_root(folder, url)
                    refresh = self.zypper(root, "--gpg-auto-import-keys", "refresh")
                    self.assertEqual(refresh.returncode, 0, refresh.stdout + refresh.stderr)
                    install = self.zypper(root, "install", "fragmark")
                    refusal = "Signature verification failed"
                self.assertNotEqual(install.returncode, 0, install.stdout)
                self.assertIn(refusal, install.stdout + install.stderr)
                self.assertFalse((root / "usr/bin/fragmark").exists())

    # pacman

    def test_pacman_installs_from_the_signed_repository(self):
        root = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        for folder in ("var/lib/pacman", "cache", "gnupg", "hooks"):
            (root / folder).mkdir(parents=True)
        with served(self.repositories()) as url:
            configuration = root / "pacman.conf"
            configuration.write_text(
                f"[options]\nArchitecture = x86_64\nSigLevel = Required\n"
                f"[fragmark]\nSigLevel = DatabaseRequired PackageOptional\n"
                f"Server = {url}/repos/arch/$arch\n", encoding="utf-8")
            pacman = [PACMAN, "--config", str(configuration), "--root", str(root),
                      "--dbpath", str(root / "var/lib/pacman"), "--cachedir", str(root / "cache"),
                      "--gpgdir", str(root / "gnupg"), "--hookdir", str(root / "hooks"),
                      "--logfile", "/dev/null", "--noconfirm"]
            # The player trusts the release key, as pacman-key adds and signs it.
            keys = [PACMAN_KEY, "--config", str(configuration), "--gpgdir", str(root / "gnupg")]
            for step in (["--init"], ["--add", str(self.dist / "repos/fragmark.asc")],
                         ["--lsign-key", self.key]):
                result = run(as_root([*keys, *step]))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            install = run(as_root([*pacman, "--sync", "--refresh", "fragmark"]))
            self.assertEqual(install.returncode, 0, install.stdout + install.stderr)
            run([require_tool("gpgconf"), "--kill", "all"], env={**os.environ, "GNUPGHOME": str(root / "gnupg")})
        assert_plays_typical_session(self, root / "usr/bin/fragmark")

    # An upgrade

    def upgrade_repositories(self) -> pathlib.Path:
        """The repositories of a release 1.0, a test build: a .deb and an .rpm of that version,
        made into repositories by the release's own script, signed with the release's key."""
        dist = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        package = dist / "deb"
        result = run([DPKG_DEB, "--raw-extract", str(self.dist / f"fragmark_{VERSION}_amd64.deb"), str(package)])
        self.assertEqual(result.returncode, 0, result.stderr)
        control = package / "DEBIAN/control"
        control.write_text(re.sub(r"(?m)^Version: .*$", "Version: 1.0", control.read_text(encoding="utf-8")),
                           encoding="utf-8")
        (package / "usr/games/fragmark").write_text("#!/bin/sh\necho 1.0\n", encoding="ascii")
        result = run([DPKG_DEB, "--root-owner-group", "--build", str(package), str(dist / "fragmark_1.0_amd64.deb")])
        self.assertEqual(result.returncode, 0, result.stderr)
        shutil.rmtree(package)
        rpm = self.built_test_rpm("fragmark", "1.0", "Requires: /bin/sh\n",
                                  "mkdir -p %{buildroot}/usr/bin\n"
                                  "printf '#!/bin/sh\\necho 1.0\\n' > %{buildroot}/usr/bin/fragmark\n"
                                  "chmod 755 %{buildroot}/usr/bin/fragmark\n")
        shutil.copy(rpm, dist)
        result = run([CMAKE, "-D", f"DIST_DIR={dist}", "-D", "NAME=fragmark", "-D", "VERSION=1.0",
                      "-D", f"RELEASE_URL={RELEASE_URL}", "-D", f"WORK={dist}",
                      "-P", str(SOURCE / "cmake/release/repositories.cmake")],
                     env={**os.environ, "GNUPGHOME": str(self.gnupg_home), "FRAGMARK_SIGNING_KEY": self.key,
                          "SOURCE_DATE_EPOCH": "1790000000"})
        self.assertEqual(result.returncode, 0, result.stderr)
        return dist

    def test_apt_and_dnf_upgrade_the_test_build_of_1_0_to_this_release(self):
        old = self.upgrade_repositories()
        new = self.repositories()
        # One address, whose folder moves from the old release to the new, as a host's does.
        served_folder = pathlib.Path(tempfile.mkdtemp(dir=self.scratch))
        (served_folder / "repos").symlink_to(old / "repos")
        with served(served_folder) as url:
            apt_root = self.apt_root(url)
            dnf_root = self.rpm_root()
            dnf_config = self.dnf_config(dnf_root, url)
            for result in (self.apt(apt_root, "update"), self.apt(apt_root, "install", "fragmark"),
                           self.dnf(dnf_root, dnf_config, "install", "fragmark")):
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            for program in (apt_root / "usr/games/fragmark", dnf_root / "usr/bin/fragmark"):
                self.assertEqual(run([str(program)]).stdout, "1.0\n")
            (served_folder / "repos").unlink()
            (served_folder / "repos").symlink_to(new / "repos")
            for result in (self.apt(apt_root, "update"), self.apt(apt_root, "upgrade"),
                           self.dnf(dnf_root, dnf_config, "--refresh", "upgrade")):
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        assert_plays_typical_session(self, apt_root / "usr/games/fragmark")
        assert_plays_typical_session(self, dnf_root / "usr/bin/fragmark")
        status = (apt_root / "var/lib/dpkg/status").read_text(encoding="utf-8")
        self.assertRegex(status, rf"(?m)^Package: fragmark\nStatus: install ok installed\n(.+\n)*Version: {re.escape(VERSION)}\n")
