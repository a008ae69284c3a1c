# SPDX-License-Identifier: MIT
"""fragmark.exe carries the hardening marks that its PE headers can, read back with
pefile: for each processor, the machine, the oldest subsystem version, and the
DllCharacteristics; base relocations for the randomisation to move it by; the stack
protector and the fortified calls linked in; and imports that name nothing newer than
the oldest Windows the build is said to run on."""

import os
import pathlib
import re
import subprocess
import unittest
from typing import NamedTuple

from harness import BINARY, require_module, require_tool

pefile = require_module("pefile", "python3-pefile")

NM = os.environ.get("FRAGMARK_NM") or require_tool("nm")
PROCESSOR = os.environ["FRAGMARK_SYSTEM_PROCESSOR"]

DYNAMIC_BASE = 0x0040  # address-space layout randomisation
NX_COMPAT = 0x0100  # no execution of data (DEP)
HIGH_ENTROPY_VA = 0x0020  # randomisation over the whole 64-bit address space
NO_SEH = 0x0400  # no structured exception handler may run


class Marks(NamedTuple):
    machine: int
    subsystem_version: tuple[int, int]
    dll_characteristics: int


# What each build has, with Debian 12's MinGW-w64 (GCC 12, binutils 2.40).  No build
# is marked CET-compatible: GNU ld 2.40 cannot write that mark for PE.  The 32-bit build
# has no SafeSEH table, which GNU ld cannot write either; it is marked NO_SEH instead,
# which lets no handler run at all, and it has none: its C++ exceptions unwind by DWARF
# tables.  64-bit Windows keeps every handler in the image's own tables, so SafeSEH
# has no 64-bit form.  The subsystem versions are the linker's defaults, which Windows
# checks only against its own version: every supported Windows is newer.
MARKS = {
    "x86_64": Marks(pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], (5, 2),
                    DYNAMIC_BASE | NX_COMPAT | HIGH_ENTROPY_VA),
    "i686": Marks(pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], (4, 0),
                  DYNAMIC_BASE | NX_COMPAT | NO_SEH),
}
# The only libraries that the program may import: those of every Windows since
# NT, with the C runtime that Windows itself ships (not the Universal CRT).
LIBRARIES = {"KERNEL32.dll", "msvcrt.dll", "ADVAPI32.dll", "USER32.dll"}
# Functions of those libraries that are newer than Windows XP and that a MinGW-w64
# program may come to import, by the Windows that first has them.
XP, VISTA, WINDOWS_7, WINDOWS_8, WINDOWS_10 = (5, 1), (6, 0), (6, 1), (6, 2), (10, 0)
NEWER_THAN_XP = {
    "GetTickCount64": VISTA, "InitializeConditionVariable": VISTA,
    "SleepConditionVariableCS": VISTA, "SleepConditionVariableSRW": VISTA,
    "WakeConditionVariable": VISTA, "WakeAllConditionVariable": VISTA,
    "InitializeSRWLock": VISTA, "AcquireSRWLockExclusive": VISTA, "AcquireSRWLockShared": VISTA,
    "ReleaseSRWLockExclusive": VISTA, "ReleaseSRWLockShared": VISTA, "InitOnceExecuteOnce": VISTA,
    "InitOnceBeginInitialize": VISTA, "InitOnceComplete": VISTA, "CreateEventExW": VISTA,
    "CreateSemaphoreExW": VISTA, "CreateMutexExW": VISTA, "GetFileInformationByHandleEx": VISTA,
    "SetFileInformationByHandle": VISTA, "GetFinalPathNameByHandleW": VISTA, "CancelIoEx": VISTA,
    "CreateSymbolicLinkW": VISTA, "GetCurrentProcessorNumber": VISTA, "FlsAlloc": VISTA,
    "FlsGetValue": VISTA, "FlsSetValue": VISTA, "FlsFree": VISTA, "GetErrorMode": VISTA,
    "TryAcquireSRWLockExclusive": WINDOWS_7, "TryAcquireSRWLockShared": WINDOWS_7,
    "QueryUnbiasedInterruptTime": WINDOWS_7,
    "GetSystemTimePreciseAsFileTime": WINDOWS_8, "CreateFile2": WINDOWS_8,
    "WaitOnAddress": WINDOWS_8, "WakeByAddressSingle": WINDOWS_8, "WakeByAddressAll": WINDOWS_8,
    "SetThreadDescription": WINDOWS_10, "GetThreadDescription": WINDOWS_10,
}
# The oldest Windows that the builds are said to run on, as winget's manifest gives it.
# What they import may allow older ones: Debian 12's winpthread, which the C++ runtime's
# threads and clocks are built on, calls GetTickCount64 (Vista); Debian 13's does not.
MANIFEST = pathlib.Path(__file__).resolve().parent.parent / "packaging/windows/winget/Orvald.Fragmark.installer.yaml.in"
OLDEST_WINDOWS = tuple(int(part) for part in re.search(
    r"^MinimumOSVersion: (\d+)\.(\d+)\.", MANIFEST.read_text(encoding="utf-8"), re.MULTILINE).groups())


class WindowsHardeningTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.program = pefile.PE(BINARY)
        cls.marks = MARKS[PROCESSOR]
        listing = subprocess.run([NM, BINARY], capture_output=True, text=True, check=True).stdout
        # i686 symbols carry a leading underscore.
        cls.symbols = {line.split()[-1].lstrip("_") for line in listing.splitlines() if line.strip()}

    def test_headers(self):
        header = self.program.OPTIONAL_HEADER
        self.assertEqual(hex(self.program.FILE_HEADER.Machine), hex(self.marks.machine))
        self.assertEqual(header.Subsystem, pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"])
        self.assertEqual((header.MajorSubsystemVersion, header.MinorSubsystemVersion),
                         self.marks.subsystem_version)
        self.assertEqual(hex(header.DllCharacteristics), hex(self.marks.dll_characteristics))

    def test_relocations_let_it_move(self):
        # Without them a dynamic base means nothing: the loader cannot move the image.
        relocations = self.program.OPTIONAL_HEADER.DATA_DIRECTORY[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        self.assertGreater(relocations.Size, 0)
        self.assertFalse(self.program.FILE_HEADER.Characteristics
                         & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"])

    def test_stack_protector_and_fortified_calls(self):
        for symbol in ("stack_chk_guard", "stack_chk_fail", "memcpy_chk"):
            with self.subTest(symbol):
                self.assertIn(symbol, self.symbols)

    def test_imports_name_nothing_newer_than_its_oldest_windows(self):
        imports = {entry.dll.decode("ascii"): {item.name.decode("ascii") for item in entry.imports if item.name}
                   for entry in self.program.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(set(imports), LIBRARIES)
        newer = {name: NEWER_THAN_XP[name] for names in imports.values() for name in names
                 if name in NEWER_THAN_XP}
        self.assertLessEqual(max(newer.values(), default=XP), OLDEST_WINDOWS, newer)


if __name__ == "__main__":
    unittest.main()
