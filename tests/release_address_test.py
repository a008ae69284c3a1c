# SPDX-License-Identifier: MIT
"""The release address as a maker gives it: a final slash is taken away, from the cache or the
environment, an address that is no http or https one is refused, the dist says which address
and key it uses, and a signed release at the example address is refused unless that is meant."""

import os
import pathlib
import re
import subprocess
import tempfile
import unittest

from harness import require_tool

CMAKE = require_tool("cmake")
require_tool("git")
require_tool("msiinfo")
require_tool("zip")
SOURCE = pathlib.Path(__file__).resolve().parent.parent
VERSION = os.environ["FRAGMARK_VERSION"]
EXAMPLE = re.search(r'set\(FRAGMARK_EXAMPLE_RELEASE_URL "([^"]+)"\)',
                    (SOURCE / "cmake/release/release-url.cmake").read_text(encoding="utf-8")).group(1)
REAL = "https://downloads.example.net/fragmark"
KEY = "0123456789ABCDEF0123456789ABCDEF01234567"


def environment(**settings: str) -> dict[str, str]:
    """This environment without the release's own settings, with `settings`, under LC_ALL=C."""
    own = ("FRAGMARK_RELEASE_URL", "FRAGMARK_SIGNING_KEY", "FRAGMARK_ALLOW_EXAMPLE_URL", "GNUPGHOME")
    return {**{name: value for name, value in os.environ.items() if name not in own}, "LC_ALL": "C", **settings}


def one_line(text: str) -> str:
    return " ".join(text.split())


class ReleaseAddressTest(unittest.TestCase):
    maxDiff = None

    def test_every_file_names_the_address_without_a_final_slash(self):
        # The -D and the environment given, and the address that the packages then name.
        cases = {
            "-D with a slash": ([f"-DFRAGMARK_RELEASE_URL={REAL}/"], {}, REAL),
            "-D with two slashes": ([f"-DFRAGMARK_RELEASE_URL={REAL}//"], {}, REAL),
            "the environment with a slash": ([], {"FRAGMARK_RELEASE_URL": f"{REAL}/"}, REAL),
            "the environment over -D": ([f"-DFRAGMARK_RELEASE_URL={EXAMPLE}"],
                                        {"FRAGMARK_RELEASE_URL": REAL}, REAL),
            "neither": ([], {}, EXAMPLE),
        }
        for name, (definitions, settings, expected) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as build:
                result = subprocess.run([CMAKE, "-S", str(SOURCE), "-B", build, *definitions],
                                        capture_output=True, text=True, check=False, env=environment(**settings))
                self.assertEqual(result.returncode, 0, result.stderr)
                config = (pathlib.Path(build) / "CPackConfig.cmake").read_text(encoding="utf-8")
                self.assertIn(f'set(CPACK_RPM_PACKAGE_URL "{expected}")', config)
                self.assertNotIn(f"{expected}/", config.replace(f"{expected}/repos", ""))

    def test_an_address_that_is_no_folder_on_the_web_is_refused(self):
        for address in ("downloads.example.net/fragmark", "ftp://downloads.example.net/fragmark",
                        "https://downloads.example.net/fragmark?page=1", "https://"):
            with self.subTest(address), tempfile.TemporaryDirectory() as build:
                result = subprocess.run([CMAKE, "-S", str(SOURCE), "-B", build, f"-DFRAGMARK_RELEASE_URL={address}"],
                                        capture_output=True, text=True, check=False, env=environment())
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(f'FRAGMARK_RELEASE_URL is "{address}", which is no http or https address',
                              one_line(result.stderr))

    def test_the_dist_says_which_address_and_key_it_uses(self):
        cases = {
            "signed, at a real address": ({"FRAGMARK_RELEASE_URL": f"{REAL}/", "FRAGMARK_SIGNING_KEY": KEY},
                                          [f"-- Release address: {REAL}", f"-- Signing key: {KEY}"]),
            "unsigned": ({}, [f"-- Release address: {EXAMPLE}",
                              "-- Signing key: no key (FRAGMARK_SIGNING_KEY is not set)"]),
        }
        for name, (settings, lines) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as build:
                result = subprocess.run([CMAKE, "-S", str(SOURCE), "-B", build, "-DFRAGMARK_DIST=ON"],
                                        capture_output=True, text=True, check=False,
                                        env=environment(**settings))
                self.assertEqual(result.returncode, 0, result.stderr)
                for line in lines:
                    self.assertIn(f"\n{line}\n", result.stdout)

    def test_a_signed_release_at_the_example_address_is_refused_unless_meant(self):
        # What the gathering of the files is given, and whether it goes on past its check: it
        # then stops at the first build that it lacks, as none was made here.
        cases = {
            "signed, at the example address": (EXAMPLE, {"FRAGMARK_SIGNING_KEY": KEY}, False, ""),
            "signed, at the example address, meant": (
                EXAMPLE, {"FRAGMARK_SIGNING_KEY": KEY, "FRAGMARK_ALLOW_EXAMPLE_URL": "1"}, True, ""),
            "signed, at a real address": (REAL, {"FRAGMARK_SIGNING_KEY": KEY}, True, ""),
            "unsigned, at the example address": (EXAMPLE, {}, True, f"names {EXAMPLE}, the example address"),
            "unsigned, at a real address": (REAL, {}, True, ""),
        }
        for name, (address, settings, goes_on, warning) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                result = subprocess.run(
                    [CMAKE, "-D", f"DIST_DIR={work}/dist", "-D", f"WORK={work}", "-D", "NAME=fragmark",
                     "-D", f"VERSION={VERSION}", "-D", f"RELEASE=fragmark-{VERSION}", "-D", "ARCHITECTURES=amd64",
                     "-D", f"RELEASE_URL={address}", "-D", f"EXAMPLE_URL={EXAMPLE}",
                     "-P", str(SOURCE / "cmake/release/release-files.cmake")],
                    capture_output=True, text=True, check=False, env=environment(**settings))
                said = one_line(result.stdout + result.stderr)
                key = settings.get("FRAGMARK_SIGNING_KEY", "none")
                self.assertIn(f"-- Release address: {address}; signing key: {key}", said)
                self.assertNotEqual(result.returncode, 0)
                if goes_on:
                    self.assertIn("The release lacks", said)
                else:
                    self.assertIn(f"A signed release at {EXAMPLE}, the example address", said)
                    self.assertIn("FRAGMARK_ALLOW_EXAMPLE_URL=1", said)
                    self.assertFalse(pathlib.Path(work, "dist").exists())
                if warning:
                    self.assertIn(warning, said)

    def test_release_page_shows_the_one_command_for_a_signed_release(self):
        page = (SOURCE / "doc/release.md").read_text(encoding="utf-8")
        command = re.search(r"(?m)^    (FRAGMARK_SIGNING_KEY=\S+ FRAGMARK_RELEASE_URL=\S+ cmake --workflow --preset dist)$",
                            page)
        self.assertIsNotNone(command, "doc/release.md shows no signed release's command")
        self.assertNotIn("example.org", command.group(1))


if __name__ == "__main__":
    unittest.main()
