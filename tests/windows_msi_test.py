# SPDX-License-Identifier: MIT
"""The Windows installer, as a player meets it under wine, in a wine prefix of the test's
own: an older version (a test build of this one, as 1.0, with a file that this one lacks) is
installed, then this one over it, which replaces it whole; the older one is refused over
it; the Start menu's shortcut starts the program, which plays the exchange; and
uninstalling leaves nothing of ours behind. The installer for the other processor, of the
same version, replaces this one, and this one it, each time with one Start menu shortcut, to
the program installed, and one entry in Apps & features. The .msi is the same bytes on every
build, and its tables hold what Apps & features and the Start menu show."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import assert_plays_typical_session, require_tool
from wine_prefix import WINE, start_server, stop_server, windows_path
from windows_installer import BUILD_DIR, build_msi, shortcuts

VERSION = os.environ["FRAGMARK_VERSION"]
OLDER_VERSION = "1.0"
ARCHITECTURE = {"x86_64": "x64"}.get(os.environ["FRAGMARK_SYSTEM_PROCESSOR"], "x86")
OTHER_ARCHITECTURE = {"x64": "x86", "x86": "x64"}[ARCHITECTURE]
MSIINFO = require_tool("msiinfo")
LNKINFO = require_tool("lnkinfo")

# Where a per-machine install puts Fragmark, in Windows's names.  The 32-bit
# build goes to the 32-bit Program Files, and Windows keeps its Apps & features
# entry in the registry's 32-bit view.
PROGRAM_FILES = r"C:\Program Files" if ARCHITECTURE == "x64" else r"C:\Program Files (x86)"
INSTALL_DIR = PROGRAM_FILES + r"\Fragmark"
REGISTRY_VIEW = "/reg:64" if ARCHITECTURE == "x64" else "/reg:32"
UNINSTALL_KEY = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# Each processor's installer: its folder and the registry view of its entry, on 64-bit Windows.
INSTALLS = {"x64": (r"C:\Program Files\Fragmark", "/reg:64"),
            "x86": (r"C:\Program Files (x86)\Fragmark", "/reg:32")}
FILES = {"fragmark.exe", "README.txt", "LICENSE.txt", "fragmark-manual.txt"}
OLDER_ONLY = "old-notes.txt"
DOWNGRADE_MESSAGE = "A newer version of Fragmark is already installed."
# msiexec's exit status for an install that failed, as a Unix exit status (its low
# byte) from wine.
ERROR_INSTALL_FAILURE = 1603 & 0xFF


def msi_table(msi: pathlib.Path, table: str) -> list[list[str]]:
    """The rows of one of the package's tables, after msiinfo's two header rows and its
    row naming the table."""
    exported = subprocess.run([MSIINFO, "export", str(msi), table], capture_output=True,
                              text=True, check=True).stdout
    return [line.split("\t") for line in exported.splitlines()[3:]]


def reg_file(data: bytes) -> dict[str, dict[str, str]]:
    """A .reg file that reg export wrote: each key's string and dword values."""
    keys = {}
    values = None
    for line in data.decode("utf-16").splitlines():
        if line.startswith("[") and line.endswith("]"):
            values = keys.setdefault(line[1:-1], {})
        elif values is not None and (found := re.fullmatch(r'"(.*?)"=(?:"(.*)"|dword:([0-9a-f]{8}))', line)):
            name, string, dword = found.groups()
            values[name] = string if string is not None else int(dword, 16)
    return keys


class WindowsMsiTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp())
        # Only this test's prefix, and nothing written to the home's menus.
        os.environ["WINEPREFIX"] = str(cls.work / "wineprefix")
        cls.msi = build_msi(cls.work / "this")
        older_files = cls.work / "older-files"
        older_files.mkdir()
        (older_files / OLDER_ONLY).write_bytes(b"Only the older version has this file.\r\n")
        cls.older_msi = build_msi(cls.work / "older", "-D", f"CPACK_PACKAGE_VERSION={OLDER_VERSION}",
                                  "-D", f"CPACK_INSTALLED_DIRECTORIES={older_files};.")
        # The same version for the other processor, from this build's files: what it installs
        # and where is its own, and so are its codes.
        cls.other_msi = build_msi(cls.work / "other", "-D", f"CPACK_FRAGMARK_MSI_ARCHITECTURE={OTHER_ARCHITECTURE}")
        start_server()
        cls.drive_c = pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c"
        cls.product_code = dict(msi_table(cls.msi, "Property"))["ProductCode"]

    @classmethod
    def tearDownClass(cls):
        stop_server()
        shutil.rmtree(cls.work)

    def unix_path(self, windows: str) -> pathlib.Path:
        self.assertTrue(windows.startswith("C:\\"), windows)
        return self.drive_c.joinpath(*windows[3:].rstrip("\\").split("\\"))

    def msiexec(self, *arguments: str) -> int:
        return subprocess.run([*WINE, "msiexec", *arguments, "/qn", "/norestart"],
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120).returncode

    def installed_files(self) -> set[str]:
        folder = self.unix_path(INSTALL_DIR)
        return {path.name for path in folder.iterdir()} if folder.exists() else set()

    def uninstall_entries(self, view: str = REGISTRY_VIEW) -> dict[str, dict[str, str]]:
        """Apps & features's entries of ours: each key under Uninstall that names Fragmark."""
        exported = self.work / "uninstall.reg"
        subprocess.run([*WINE, "reg", "export", UNINSTALL_KEY.replace("HKEY_LOCAL_MACHINE", "HKLM"),
                        windows_path(exported), "/y", view],
                       stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=60)
        return {key.rsplit("\\", 1)[1]: values for key, values in reg_file(exported.read_bytes()).items()
                if values.get("DisplayName") == "Fragmark"}

    def shortcuts(self) -> list[pathlib.Path]:
        return shortcuts(self.drive_c)

    def shortcut(self) -> dict[str, str]:
        (link,) = self.shortcuts()
        self.assertEqual(link.parent.name, "Programs")
        self.assertEqual(link.parent.parent.name, "Start Menu")
        listing = subprocess.run([LNKINFO, str(link)], capture_output=True, text=True, check=True).stdout
        fields = re.findall(r"(?m)^\t(Local path|Working directory|Icon location|Description)\s*: (.*)$", listing)
        # Later lnkinfo writes each backslash of a path as two, which no local path has.
        return {name: value.replace("\\\\", "\\") for name, value in fields}

    def assert_installed(self, version: str, files: set[str]):
        self.assertEqual(self.installed_files(), files)
        entries = self.uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        (entry,) = entries.values()
        self.assertEqual(entry.get("DisplayVersion"), version)

    def test_install_upgrade_downgrade_uninstall(self):
        with self.subTest("the older version installs"):
            self.assertEqual(self.msiexec("/i", windows_path(self.older_msi)), 0)
            self.assert_installed(OLDER_VERSION, FILES | {OLDER_ONLY})

        with self.subTest("this version replaces it"):
            self.assertEqual(self.msiexec("/i", windows_path(self.msi)), 0)
            self.assert_installed(VERSION, FILES)
            entries = self.uninstall_entries()
            self.assertEqual(list(entries), [self.product_code])
            entry = entries[self.product_code]
            self.assertEqual({name: entry.get(name) for name in ("DisplayName", "Publisher", "DisplayVersion")},
                             {"DisplayName": "Fragmark", "Publisher": "Orvald", "DisplayVersion": VERSION})
            for link in ("HelpLink", "URLInfoAbout"):
                self.assertRegex(entry.get(link, ""), r"^https://[^ ]+$", link)
            # Neither Modify nor Repair: there is nothing to choose.
            self.assertEqual((entry.get("NoModify"), entry.get("NoRepair")), (1, 1))
            # The program as cpack staged it, stripped.
            (staged,) = self.msi.parent.glob("_CPack_Packages/*/External/*/fragmark.exe")
            self.assertEqual(self.unix_path(INSTALL_DIR + r"\fragmark.exe").read_bytes(), staged.read_bytes())

        with self.subTest("the shortcut starts the program in its folder, with its icon"):
            shortcut = self.shortcut()
            self.assertEqual(shortcut["Local path"], INSTALL_DIR + r"\fragmark.exe")
            self.assertEqual(shortcut["Working directory"].rstrip("\\"), INSTALL_DIR)
            self.assertEqual(self.unix_path(shortcut["Icon location"]).read_bytes(),
                             (BUILD_DIR / "fragmark.ico").read_bytes())
            # As the shortcut starts it, its streams redirected.
            assert_plays_typical_session(self, shortcut["Local path"], runner=WINE, line_end=b"\r\n",
                                         cwd=self.unix_path(shortcut["Working directory"]))

        with self.subTest("the older version is refused over it"):
            # wine's msiexec logs the launch condition that failed, but not its
            # message, which test_tables reads from the package.
            log = self.work / "downgrade.log"
            self.assertEqual(self.msiexec("/i", windows_path(self.older_msi), "/l*v", windows_path(log)),
                             ERROR_INSTALL_FAILURE)
            self.assertIn(f"WIX_DOWNGRADE_DETECTED = {self.product_code}",
                          log.read_text(encoding="utf-8", errors="replace"))
            self.assert_installed(VERSION, FILES)

        with self.subTest("uninstalling leaves nothing"):
            self.assertEqual(self.msiexec("/x", windows_path(self.msi)), 0)
            self.assertFalse(self.unix_path(INSTALL_DIR).exists())
            self.assertEqual(self.shortcuts(), [])
            # Nor the icon that Windows Installer keeps for Apps & features, nor any
            # other file or folder of ours.
            self.assertEqual([path for path in self.drive_c.rglob("*")
                              if re.search(rf"fragmark|{re.escape(self.product_code)}", path.name, re.I)], [])
            self.assertEqual(self.uninstall_entries(), {})
            # Nor a key or value of ours anywhere in the registry, once the server
            # has written it out.
            stop_server()
            for hive in ("system.reg", "user.reg"):
                registry = (pathlib.Path(os.environ["WINEPREFIX"]) / hive).read_text(encoding="utf-8",
                                                                                     errors="replace")
                self.assertNotIn(self.product_code.strip("{}").upper(), registry.upper(), hive)
                self.assertNotIn("FRAGMARK", registry.upper(), hive)
            start_server()

    def test_either_processors_installer_replaces_the_other(self):
        codes = {ARCHITECTURE: self.product_code,
                 OTHER_ARCHITECTURE: dict(msi_table(self.other_msi, "Property"))["ProductCode"]}
        msis = {ARCHITECTURE: self.msi, OTHER_ARCHITECTURE: self.other_msi}
        # What is done, and which processor's Fragmark is then the one installed.
        steps = [
            (f"the {ARCHITECTURE} installer", ("/i", msis[ARCHITECTURE]), ARCHITECTURE),
            (f"the {OTHER_ARCHITECTURE} installer over it", ("/i", msis[OTHER_ARCHITECTURE]), OTHER_ARCHITECTURE),
            (f"the {ARCHITECTURE} installer over that", ("/i", msis[ARCHITECTURE]), ARCHITECTURE),
            (f"the {ARCHITECTURE} installer again", ("/i", msis[ARCHITECTURE]), ARCHITECTURE),
            ("uninstalling", ("/x", msis[ARCHITECTURE]), None),
        ]
        for step, (action, msi), installed in steps:
            with self.subTest(step):
                self.assertEqual(self.msiexec(action, windows_path(msi)), 0)
                entries = {architecture: self.uninstall_entries(view)
                           for architecture, (_, view) in INSTALLS.items()}
                folders = {architecture: self.unix_path(folder).exists()
                           for architecture, (folder, _) in INSTALLS.items()}
                if installed is None:
                    self.assertEqual(self.shortcuts(), [])
                    self.assertEqual(entries, {"x64": {}, "x86": {}})
                    self.assertEqual(folders, {"x64": False, "x86": False})
                    continue
                folder = INSTALLS[installed][0]
                self.assertEqual(self.shortcut()["Local path"], folder + r"\fragmark.exe")
                self.assertEqual({architecture: list(found) for architecture, found in entries.items()},
                                 {architecture: [codes[architecture]] if architecture == installed else []
                                  for architecture in INSTALLS})
                self.assertEqual(folders, {architecture: architecture == installed for architecture in INSTALLS})

    def test_same_bytes_on_every_build(self):
        self.assertEqual(build_msi(self.work / "again").read_bytes(), self.msi.read_bytes())

    def test_tables(self):
        properties = dict(msi_table(self.msi, "Property"))
        self.assertEqual({name: properties.get(name) for name in
                          ("ProductName", "ProductVersion", "Manufacturer", "ALLUSERS", "ARPPRODUCTICON")},
                         {"ProductName": "Fragmark", "ProductVersion": VERSION, "Manufacturer": "Orvald",
                          "ALLUSERS": "1", "ARPPRODUCTICON": "fragmark.ico"})
        # Every version, for either processor, has one upgrade code, and the older
        # version's product code differs from this one's.
        older = dict(msi_table(self.older_msi, "Property"))
        self.assertEqual(older["UpgradeCode"], properties["UpgradeCode"])
        self.assertNotEqual(older["ProductCode"], properties["ProductCode"])
        # A major upgrade: older versions detected to be removed, newer ones to refuse.
        upgrades = {row[6]: row[1:3] for row in msi_table(self.msi, "Upgrade")}
        self.assertEqual(upgrades, {"WIX_UPGRADE_DETECTED": ["", VERSION],
                                    "WIX_DOWNGRADE_DETECTED": [VERSION, ""]})
        # This version too, as the other processor's installer has it: VersionMaxInclusive.
        attributes = {row[6]: int(row[4]) for row in msi_table(self.msi, "Upgrade")}
        self.assertEqual(attributes["WIX_UPGRADE_DETECTED"] & 512, 512)
        self.assertEqual(attributes["WIX_DOWNGRADE_DETECTED"] & 512, 0)
        self.assertEqual(msi_table(self.msi, "LaunchCondition"),
                         [["NOT WIX_DOWNGRADE_DETECTED", DOWNGRADE_MESSAGE]])
        # The old product goes before the new one is installed, and nothing asks
        # for a reboot.
        actions = [row[0] for row in msi_table(self.msi, "InstallExecuteSequence")]
        self.assertIn("RemoveExistingProducts", actions)
        for reboot in ("ScheduleReboot", "ForceReboot"):
            self.assertNotIn(reboot, actions)
        self.assertEqual(sorted(row[2] for row in msi_table(self.msi, "File")), sorted(FILES))
        # Not advertised: the shortcut names the program's file itself.
        (shortcut,) = msi_table(self.msi, "Shortcut")
        self.assertEqual((shortcut[1], shortcut[2], shortcut[4], shortcut[8], shortcut[11]),
                         ("ProgramMenuFolder", "Fragmark", "[#fragmark_exe]", "fragmark.ico", "INSTALLDIR"))
        summary = subprocess.run([MSIINFO, "suminfo", str(self.msi)], capture_output=True, text=True,
                                 check=True).stdout
        # The platform as Windows Installer names it: Intel for 32-bit x86.
        self.assertIn(f"Template: {'x64' if ARCHITECTURE == 'x64' else 'Intel'};1033\n", summary)


if __name__ == "__main__":
    unittest.main()
