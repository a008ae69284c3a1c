# SPDX-License-Identifier: MIT
"""The built binary carries the marks of a hardened build, read back from its ELF headers.

Every build has full RELRO, a non-executable stack, the strong stack protector,
_FORTIFY_SOURCE where it optimises, and stack-clash protection.  What differs:

  x86-64   a static PIE with its relative relocations packed, and control-flow
           protection (-fcf-protection, Intel's CET, which only x86 has).
  aarch64  a static PIE; its relocations are packed where ld can (Debian 12's ld
           for aarch64 ignores the option and keeps the plain table).
  ARMv7    a static executable at a fixed address, not a PIE, as long as Debian 12's
           armhf C library ships no start file for a static PIE (rcrt1.o): it has
           no dynamic section, so nothing is left to bind late.  It is built for
           ARMv7-A with the arguments in VFP registers (hard-float), Debian's armhf
           baseline, which the ARM attributes record.

Builds that are not optimised, or built with FRAGMARK_STATIC_PIE off, are
dynamically linked PIEs.  The build says which link it made (FRAGMARK_LINKAGE),
and the test reads that back.
"""

import os
import re
import subprocess
import unittest

from harness import BINARY, require_tool

READELF = require_tool("readelf")
# Set where the toolchain packs relative relocations and the build type links with them.
PACKED_RELOCATIONS = os.environ.get("FRAGMARK_PACKED_RELOCATIONS") == "1"
# static-pie, static or dynamic.
LINKAGE = os.environ["FRAGMARK_LINKAGE"]

# C library calls that have a checked _chk twin under _FORTIFY_SOURCE.
FORTIFIABLE = {
    "confstr", "fgets", "fgets_unlocked", "fprintf", "fread", "fread_unlocked", "getcwd",
    "getdomainname", "getgroups", "gethostname", "getlogin_r", "gets", "getwd", "mbsnrtowcs",
    "mbsrtowcs", "mbstowcs", "memcpy", "memmove", "mempcpy", "memset", "poll", "ppoll", "pread",
    "pread64", "printf", "read", "readlink", "readlinkat", "realpath", "recv", "recvfrom",
    "snprintf", "sprintf", "stpcpy", "stpncpy", "strcat", "strcpy", "strncat", "strncpy",
    "swprintf", "ttyname_r", "vfprintf", "vprintf", "vsnprintf", "vsprintf", "wcpcpy",
    "wcrtomb", "wcscat", "wcscpy", "wcsncat", "wcsncpy", "wcsnrtombs", "wcsrtombs", "wcstombs",
    "wctomb", "wmemcpy", "wmemmove", "wmempcpy", "wmemset",
}


def readelf(*options: str) -> str:
    return subprocess.run([READELF, "--wide", *options, BINARY], capture_output=True,
                          text=True, check=True).stdout


def segment_flags(headers: str, segment: str) -> str:
    match = re.search(rf"^\s*{segment}\s+(?:\S+\s+){{5}}(R?W?E?)\s", headers, re.MULTILINE)
    return match.group(1) if match else ""


class HardeningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = readelf("--file-header", "--program-headers", "--dynamic")
        cls.symbols = readelf("--syms", "--dyn-syms")
        cls.options = readelf("--string-dump=.GCC.command.line")
        cls.relocations = readelf("--relocs")

    def test_linked_as_the_build_says(self):
        interpreter = "Requesting program interpreter" in self.headers
        if LINKAGE == "static":
            self.assertRegex(self.headers, r"Type:\s+EXEC ")
            self.assertIn("There is no dynamic section in this file.", self.headers)
        else:
            # Position-independent, so that its address is random.
            self.assertRegex(self.headers, r"Type:\s+DYN ")
            self.assertRegex(self.headers, r"\(FLAGS_1\)\s+Flags:.* PIE\b")
        self.assertEqual(interpreter, LINKAGE == "dynamic", "a self-contained binary has no loader")

    def test_full_relro_with_immediate_binding(self):
        self.assertIn("R", segment_flags(self.headers, "GNU_RELRO"), "no GNU_RELRO segment")
        if LINKAGE != "static":
            self.assertRegex(self.headers, r"\(FLAGS\)\s+.*\bBIND_NOW\b|\(FLAGS_1\)\s+Flags:.* NOW\b")

    def test_stack_is_not_executable(self):
        self.assertEqual(segment_flags(self.headers, "GNU_STACK"), "RW")

    def test_stack_protector(self):
        self.assertRegex(self.symbols, r"\b__stack_chk_fail\b")
        self.assertIn("-fstack-protector-strong", self.options)

    def test_stack_clash_and_control_flow_protection(self):
        self.assertIn("-fstack-clash-protection", self.options)
        if re.search(r"Machine:\s+Advanced Micro Devices X86-64", self.headers):
            self.assertRegex(self.options, r"-fcf-protection\b")

    def test_arm_baseline(self):
        if not re.search(r"Machine:\s+ARM$", self.headers, re.MULTILINE):
            self.skipTest("only a 32-bit Arm binary has these attributes")
        attributes = readelf("--arch-specific")
        self.assertRegex(attributes, r"(?m)^\s*Tag_CPU_arch: v7$")
        self.assertRegex(attributes, r"(?m)^\s*Tag_ABI_VFP_args: VFP registers$")

    @unittest.skipUnless(PACKED_RELOCATIONS, "this build does not pack relative relocations")
    def test_relative_relocations_are_packed(self):
        self.assertRegex(self.headers, r"\(RELR\)\s+0x")
        self.assertIn("Relocation section '.relr.dyn'", self.relocations)
        # R_X86_64_RELATIVE, R_AARCH64_RELATIVE; the IRELATIVE of ifuncs cannot be packed.
        self.assertNotRegex(self.relocations, r"\bR_\w+_RELATIVE\b")

    def test_fortified_calls_only(self):
        # Where _FORTIFY_SOURCE is on, every call it could check is a _chk call;
        # a binary that links the C library in imports nothing to compare.
        imported = set(re.findall(r"\sUND\s+(\w+)", self.symbols))
        self.assertEqual(imported & FORTIFIABLE, set())


if __name__ == "__main__":
    unittest.main()
