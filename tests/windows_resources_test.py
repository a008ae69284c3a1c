# SPDX-License-Identifier: MIT
"""What Windows reads from fragmark.exe itself, read back with pefile: the details
that Properties shows, the icon in each size that Explorer picks from, and the
manifest that the loader reads."""

import os
import pathlib
import struct
import unittest
import xml.etree.ElementTree as ElementTree

from harness import BINARY, require_module

pefile = require_module("pefile", "python3-pefile")

SOURCE_DIR = pathlib.Path(__file__).resolve().parent.parent
# The project's version, as the four numbers that Windows shows.
VERSION = ".".join((os.environ["FRAGMARK_VERSION"].split(".") + ["0"] * 4)[:4])
DETAILS = {
    "FileDescription": "Fragmark",
    "ProductName": "Fragmark",
    "FileVersion": VERSION,
    "ProductVersion": VERSION,
    "LegalCopyright": "Copyright (c) 2026 The Fragmark developers",
    "OriginalFilename": "fragmark.exe",
    "InternalName": "fragmark",
}
ICON_SIZES = [16, 32, 48, 256]
# The compatibility GUIDs of the Windows versions the program was made for.
SUPPORTED_OS = {
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
}
ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"
ASSEMBLY_3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"


def image_size(image: bytes) -> tuple[int, int]:
    """The width and height of an icon image: a PNG, or a bitmap whose header
    counts the mask's rows in its height too."""
    if image.startswith(b"\x89PNG\r\n\x1a\n"):
        return struct.unpack(">II", image[16:24])
    width, double_height = struct.unpack("<ii", image[4:12])
    return width, double_height // 2


class WindowsResourcesTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.program = pefile.PE(BINARY)
        cls.resources = {entry.id: entry for entry in cls.program.DIRECTORY_ENTRY_RESOURCE.entries}

    def resource(self, kind: str, number: int) -> bytes:
        (entry,) = [entry for entry in self.resources[pefile.RESOURCE_TYPE[kind]].directory.entries
                    if entry.id == number]
        (language,) = entry.directory.entries
        return self.program.get_data(language.data.struct.OffsetToData, language.data.struct.Size)

    def test_details_name_the_program_its_version_and_its_copyright(self):
        (string_table,) = [table for info in self.program.FileInfo[0] if info.Key == b"StringFileInfo"
                           for table in info.StringTable]
        # U.S. English, in Unicode: the language that the Translation entry names.
        self.assertEqual(string_table.LangID, b"040904B0")
        details = {key.decode("ascii"): value.decode("ascii") for key, value in string_table.entries.items()}
        self.assertEqual(details, DETAILS)
        self.assertIn(DETAILS["LegalCopyright"] + "\n", (SOURCE_DIR / "LICENSE").read_text(encoding="ascii"))
        (translation,) = [var.entry for info in self.program.FileInfo[0] if info.Key == b"VarFileInfo"
                          for var in info.Var]
        self.assertEqual(translation, {b"Translation": "0x0409 0x04b0"})

        fixed = self.program.VS_FIXEDFILEINFO[0]
        numbers = [int(number) for number in VERSION.split(".")]
        expected = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), expected)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), expected)
        self.assertEqual(fixed.FileFlags, 0, "marked as a debug, patched or pre-release build")
        self.assertEqual(fixed.FileOS, 0x40004, "not for 32-bit Windows NT and later")
        self.assertEqual(fixed.FileType, 1, "not an application")

    def test_icon_has_every_size_that_explorer_shows(self):
        (group,) = self.resources[pefile.RESOURCE_TYPE["RT_GROUP_ICON"]].directory.entries
        directory = self.resource("RT_GROUP_ICON", group.id)
        _, kind, count = struct.unpack("<HHH", directory[:6])
        self.assertEqual(kind, 1, "not an icon")
        sizes = []
        for index in range(count):
            width, height, _, _, _, bits, _, number = struct.unpack(
                "<BBBBHHIH", directory[6 + 14 * index:20 + 14 * index])
            # 0 stands for 256.
            size = width or 256
            with self.subTest(size=size):
                self.assertEqual(height or 256, size)
                self.assertEqual(bits, 32, "not in full colour with transparency")
                self.assertEqual(image_size(self.resource("RT_ICON", number)), (size, size))
            sizes.append(size)
        self.assertEqual(sorted(sizes), ICON_SIZES)

    def test_manifest_runs_as_invoker_on_the_windows_it_was_made_for(self):
        manifest = ElementTree.fromstring(self.resource("RT_MANIFEST", 1))
        self.assertEqual(manifest.tag, ASSEMBLY + "assembly")
        (level,) = manifest.iter(ASSEMBLY_3 + "requestedExecutionLevel")
        self.assertEqual(level.attrib, {"level": "asInvoker", "uiAccess": "false"})
        supported = [os_entry.get("Id") for os_entry in manifest.iter(COMPATIBILITY + "supportedOS")]
        self.assertEqual(sorted(supported), sorted(SUPPORTED_OS))
        # What a console program has no use for: it draws no window to scale,
        # and writes only ASCII, the same in every code page.
        settings = [element.tag.split("}")[-1] for element in manifest.iter()
                    if element.tag.split("}")[-1] in ("dpiAware", "dpiAwareness", "activeCodePage")]
        self.assertEqual(settings, [])


if __name__ == "__main__":
    unittest.main()
