# SPDX-License-Identifier: MIT
"""The manual page renders cleanly, the sample sessions in it and in the README are the real
one, and the README's apt-get install line installs what CI installs."""

import os
import pathlib
import re
import subprocess
import unittest

from harness import expected_screen, require_tool

GROFF = require_tool("groff")
SOURCE = pathlib.Path(__file__).resolve().parent.parent
MANUAL = SOURCE / "doc" / "fragmark.6"
# The program's page and its desktop launcher's.
MANUALS = (MANUAL, SOURCE / "doc" / "fragmark-window.6")
README = SOURCE / "README.md"
# What CI installs, by purpose: "## purpose" headings, then "wanted package" lines.
DEBIAN_PACKAGES = SOURCE / ".ci" / "debian-packages"
VERSION = os.environ["FRAGMARK_VERSION"]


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
                self.assertRegex(header, rf'^\.TH {title} 6 \S+ "fragmark {re.escape(VERSION)}"')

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
                self.assertEqual(session, expected_screen())

    def test_apt_get_line_installs_the_packages_ci_installs(self):
        purposes = {}  # purpose: its packages, each listed once, under its first purpose
        for line in DEBIAN_PACKAGES.read_text(encoding="utf-8").split("\n"):
            if line.startswith("## "):
                packages = purposes.setdefault(line.removeprefix("## "), [])
            elif line and not line.startswith("#"):
                _, package = line.split()
                if all(package not in listed for listed in purposes.values()):
                    packages.append(package)
        readme = README.read_text(encoding="utf-8")
        command = re.search(r"\n    sudo apt-get install --no-install-recommends \\\n((?:        .*\n)+)",
                            readme)
        self.assertIsNotNone(command, "no apt-get install line in the README")
        lines = [line.strip().removesuffix("\\").split() for line in command.group(1).split("\n")[:-1]]
        self.assertEqual(lines, list(purposes.values()))
        prose = " ".join(readme.split())
        self.assertIn("Its lines serve, in order: " + "; ".join(purposes) + ".", prose)


if __name__ == "__main__":
    unittest.main()
