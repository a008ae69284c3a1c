# SPDX-License-Identifier: MIT
"""The release's winget and Scoop manifests, written by the dist's manifests step from a
folder of release files: each passes the schema that winget or Scoop publishes (kept in
tests/schemas, with its source and licence), names each download under the release's
address with the SHA-256 that SHA256SUMS gives and the installers' own product codes;
and each of a table of broken manifests is rejected."""

import copy
import hashlib
import json
import os
import pathlib
import subprocess
import tempfile
import unittest

from harness import require_module, require_tool

jsonschema = require_module("jsonschema", "python3-jsonschema")
yaml = require_module("yaml", "python3-yaml")

MSIBUILD = require_tool("msibuild")
MSIINFO = require_tool("msiinfo")
CMAKE = require_tool("cmake")
SOURCE = pathlib.Path(__file__).resolve().parent.parent
SCHEMAS = SOURCE / "tests" / "schemas"
VERSION = os.environ["FRAGMARK_VERSION"]
RELEASE = f"fragmark-{VERSION}"
RELEASE_URL = "https://downloads.example.net/games/fragmark"
WINGET = pathlib.Path("winget/manifests/o/Orvald/Fragmark") / VERSION
WINGET_SCHEMAS = {"version": "Orvald.Fragmark.yaml", "installer": "Orvald.Fragmark.installer.yaml",
                  "defaultLocale": "Orvald.Fragmark.locale.en-US.yaml"}
PRODUCT_CODES = {"x64": "{0A5E5A54-7A7B-5A35-9C3E-000000000064}", "x86": "{0A5E5A54-7A7B-5A35-9C3E-000000000086}"}
UPGRADE_CODE = "{3F6B9D2E-5C1A-4E87-9A0D-7B42C8E1F5A3}"


def schema(path: pathlib.Path):
    return jsonschema.Draft7Validator(json.loads(path.read_text(encoding="utf-8")),
                                      format_checker=jsonschema.FormatChecker())


VALIDATORS = {kind: schema(SCHEMAS / "winget" / f"manifest.{kind}.1.10.0.json") for kind in WINGET_SCHEMAS}
VALIDATORS["scoop"] = schema(SCHEMAS / "scoop" / "schema.json")


def fake_msi(path: pathlib.Path, product_code: str):
    """An installer database that holds only the Property table that the step reads."""
    subprocess.run([MSIBUILD, str(path),
                    "-q", "CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` LONGCHAR NOT NULL "
                          "PRIMARY KEY `Property`)",
                    "-q", f"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductCode', '{product_code}')",
                    "-q", f"INSERT INTO `Property` (`Property`, `Value`) VALUES ('UpgradeCode', '{UPGRADE_CODE}')"],
                   check=True, capture_output=True)


def rejected(kind: str, manifest) -> bool:
    return not VALIDATORS[kind].is_valid(manifest)


def without(manifest: dict, *keys):
    broken = copy.deepcopy(manifest)
    target = broken
    for key in keys[:-1]:
        target = target[key]
    del target[keys[-1]]
    return broken


def with_value(manifest: dict, value, *keys):
    broken = copy.deepcopy(manifest)
    target = broken
    for key in keys[:-1]:
        target = target[key]
    target[keys[-1]] = value
    return broken


class ManifestsTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        work = pathlib.Path(cls.work.name)
        dist = work / "dist"
        dist.mkdir()
        for build, product_code in PRODUCT_CODES.items():
            fake_msi(dist / f"{RELEASE}-{build}.msi", product_code)
        for suffix in ("win64", "win32"):
            (dist / f"{RELEASE}-{suffix}.zip").write_bytes(f"the {suffix} ZIP".encode())
        cls.sums = {path.name: hashlib.sha256(path.read_bytes()).hexdigest() for path in sorted(dist.iterdir())}
        (dist / "SHA256SUMS").write_text("".join(f"{sum}  {name}\n" for name, sum in cls.sums.items()),
                                         encoding="ascii")
        cls.manifests = work / "manifests"
        subprocess.run([CMAKE, "-D", f"DIST_DIR={dist}", "-D", f"MANIFESTS_DIR={cls.manifests}",
                        "-D", f"SOURCE={SOURCE}", "-D", f"VERSION={VERSION}", "-D", f"RELEASE={RELEASE}",
                        "-D", "SUMMARY=Average frags per game", "-D", f"RELEASE_URL={RELEASE_URL}",
                        "-D", f"MSIINFO={MSIINFO}", "-P", str(SOURCE / "cmake/release/manifests.cmake")],
                       env={**os.environ, "SOURCE_DATE_EPOCH": os.environ["FRAGMARK_SOURCE_DATE_EPOCH"]}, check=True, capture_output=True)
        cls.winget = {kind: yaml.safe_load((cls.manifests / WINGET / name).read_text(encoding="utf-8"))
                      for kind, name in WINGET_SCHEMAS.items()}
        cls.scoop = json.loads((cls.manifests / "scoop" / "fragmark.json").read_text(encoding="utf-8"))

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_manifests_pass_their_schemas(self):
        for kind, manifest in (*self.winget.items(), ("scoop", self.scoop)):
            with self.subTest(kind):
                errors = [error.message for error in VALIDATORS[kind].iter_errors(manifest)]
                self.assertEqual(errors, [])

    def test_the_manifests_are_the_only_files(self):
        written = sorted(str(path.relative_to(self.manifests)) for path in self.manifests.rglob("*")
                         if path.is_file())
        self.assertEqual(written, sorted([*(str(WINGET / name) for name in WINGET_SCHEMAS.values()),
                                          "scoop/fragmark.json"]))

    def test_winget_names_every_download_with_its_checksum(self):
        installers = self.winget["installer"]["Installers"]
        found = {(item["Architecture"], item["InstallerType"]): item for item in installers}
        expected = {("x64", "msi"): "x64.msi", ("x86", "msi"): "x86.msi",
                    ("x64", "zip"): "win64.zip", ("x86", "zip"): "win32.zip"}
        self.assertEqual(sorted(found), sorted(expected))
        for key, suffix in expected.items():
            with self.subTest(key):
                name = f"{RELEASE}-{suffix}"
                self.assertEqual(found[key]["InstallerUrl"], f"{RELEASE_URL}/{name}")
                self.assertEqual(found[key]["InstallerSha256"], self.sums[name].upper())
        for build, product_code in PRODUCT_CODES.items():
            with self.subTest(build=build):
                msi = found[(build, "msi")]
                self.assertEqual((msi["Scope"], msi["ProductCode"]), ("machine", product_code))
                (entry,) = msi["AppsAndFeaturesEntries"]
                self.assertEqual(entry, {"DisplayName": "Fragmark", "Publisher": "Orvald", "DisplayVersion": VERSION,
                                         "ProductCode": product_code, "UpgradeCode": UPGRADE_CODE})
                folder = f"{RELEASE}-{'win64' if build == 'x64' else 'win32'}"
                self.assertEqual(found[(build, "zip")]["NestedInstallerFiles"],
                                 [{"RelativeFilePath": f"{folder}\\fragmark.exe", "PortableCommandAlias": "fragmark"}])
        for kind, manifest in self.winget.items():
            with self.subTest(kind):
                self.assertEqual((manifest["PackageIdentifier"], manifest["PackageVersion"]),
                                 ("Orvald.Fragmark", VERSION))
        self.assertEqual(self.winget["installer"]["ReleaseDate"], os.environ["FRAGMARK_RELEASE_DATE"])
        self.assertEqual(self.winget["defaultLocale"]["PackageUrl"], RELEASE_URL)

    def test_scoop_names_both_zips_with_their_checksums(self):
        self.assertEqual(self.scoop["version"], VERSION)
        for bits, suffix in (("64bit", "win64"), ("32bit", "win32")):
            with self.subTest(bits):
                name = f"{RELEASE}-{suffix}.zip"
                self.assertEqual(self.scoop["architecture"][bits],
                                 {"url": f"{RELEASE_URL}/{name}", "hash": self.sums[name],
                                  "extract_dir": f"{RELEASE}-{suffix}"})
        self.assertEqual(self.scoop["bin"], "fragmark.exe")

    def test_broken_manifests_are_rejected(self):
        version, installer, locale = (self.winget[kind] for kind in ("version", "installer", "defaultLocale"))
        # (what is broken, which schema, the broken manifest)
        broken = [
            ("no package version", "version", without(version, "PackageVersion")),
            ("another manifest type", "version", with_value(version, "installer", "ManifestType")),
            ("an identifier with a space", "version", with_value(version, "Orvald Fragmark", "PackageIdentifier")),
            ("no installers", "installer", with_value(installer, [], "Installers")),
            ("an installer without its checksum", "installer", without(installer, "Installers", 0, "InstallerSha256")),
            ("a checksum too short", "installer", with_value(installer, "9E72", "Installers", 0, "InstallerSha256")),
            ("an unknown architecture", "installer", with_value(installer, "arm128", "Installers", 0, "Architecture")),
            ("an unknown installer type", "installer", with_value(installer, "cab", "Installers", 0, "InstallerType")),
            ("an installer without its address", "installer", without(installer, "Installers", 1, "InstallerUrl")),
            ("a ZIP in a ZIP", "installer", with_value(installer, "zip", "Installers", 2, "NestedInstallerType")),
            ("an unknown scope", "installer", with_value(installer, "everyone", "Installers", 0, "Scope")),
            ("no publisher", "defaultLocale", without(locale, "Publisher")),
            ("no short description", "defaultLocale", without(locale, "ShortDescription")),
            ("a package address that is not one", "defaultLocale", with_value(locale, "example", "PackageUrl")),
            ("no version", "scoop", without(self.scoop, "version")),
            ("a checksum that is not hexadecimal", "scoop",
             with_value(self.scoop, "z" * 64, "architecture", "64bit", "hash")),
            ("an unknown architecture", "scoop",
             with_value(self.scoop, self.scoop["architecture"]["64bit"], "architecture", "128bit")),
            ("a field Scoop does not know", "scoop", with_value(self.scoop, "yes", "installs_everywhere")),
            ("a program that is a number", "scoop", with_value(self.scoop, 7, "bin")),
        ]
        for what, kind, manifest in broken:
            with self.subTest(what, schema=kind):
                self.assertTrue(rejected(kind, manifest))


if __name__ == "__main__":
    unittest.main()
