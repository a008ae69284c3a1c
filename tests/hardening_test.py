# SPDX-License-Identifier: MIT
"""The built binary carries the marks of a hardened build, read back from its ELF headers.

Every build has full RELRO, a non-executable stack, the strong stack protector,
_FORTIFY_SOURCE where it optimises, and stack-clash protection.  The optimised
builds are self-contained: a static PIE, with packed relative relocations, as far
as the toolchain links them into a program that runs, which the test tries
itself.  What else each Debian architecture's has is in MARKS below, with the
reason for whatever it lacks.

Builds that are not optimised, or built with FRAGMARK_STATIC_PIE off, are
dynamically linked PIEs.  The build says which link it made (FRAGMARK_LINKAGE),
and the test reads that back.
"""

import os
import pathlib
import re
import shlex
import subprocess
import tempfile
import unittest
from typing import NamedTuple

from harness import BINARY, RUNNER, in_c_locale, require_tool

READELF = require_tool("readelf")
# Set where the toolchain packs relative relocations and the build type links with them.
PACKED_RELOCATIONS = os.environ.get("FRAGMARK_PACKED_RELOCATIONS") == "1"
# static-pie, static or dynamic.
LINKAGE = os.environ["FRAGMARK_LINKAGE"]
ARCHITECTURE = os.environ["FRAGMARK_DEBIAN_ARCHITECTURE"]
# The build's C++ compiler, with the options that it gives every compile and link.
COMPILER = shlex.split(os.environ["FRAGMARK_CXX"])


class Marks(NamedTuple):
    """What an optimised, self-contained build for one architecture has beyond the common marks."""
    control_flow_protection: bool = False  # -fcf-protection, Intel's CET
    # The 32-bit Arm attributes, as readelf --arch-specific prints them: the oldest
    # architecture whose instructions it uses, its floating point, and whether the
    # arguments travel in VFP registers (hard-float calls).
    arm_attributes: tuple[str, ...] = ()


# Control-flow protection is x86's alone.
MARKS = {
    "amd64": Marks(control_flow_protection=True),
    "i386": Marks(control_flow_protection=True),
    "arm64": Marks(),
    # Debian's armel baseline, soft-float throughout.
    "armel": Marks(arm_attributes=("Tag_CPU_arch: v5TE",)),
    # Built with armel's toolchain and C library for the ARMv6 with VFPv2 of the Pi 1
    # and Zero, which every later 32-bit Arm runs: no Thumb-2, and armel's calls.
    "armhf": Marks(arm_attributes=("Tag_CPU_arch: v6", "Tag_THUMB_ISA_use: Thumb-1",
                                   "Tag_FP_arch: VFPv2")),
    "mips64el": Marks(),
    "mipsel": Marks(),
    "ppc64el": Marks(),
    "riscv64": Marks(),
    "s390x": Marks(),
}
# A program that needs the C++ runtime, as fragmark does, and says so.
RUNS = "#include <iostream>\nint main() { std::cout << \"runs\"; }\n"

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
                          text=True, check=True, env=in_c_locale()).stdout


def links_and_runs(*options: str) -> str | None:
    """The dynamic section of a program that the build's compiler links with `options`
    and that then runs, or None where it cannot link one that runs."""
    with tempfile.TemporaryDirectory() as folder:
        source, program = pathlib.Path(folder, "runs.cpp"), pathlib.Path(folder, "runs")
        source.write_text(RUNS, encoding="ascii")
        linked = subprocess.run([*COMPILER, "-fPIE", *options, "-o", str(program), str(source)],
                                capture_output=True, check=False)
        if linked.returncode != 0:
            return None
        ran = subprocess.run([*RUNNER, str(program)], capture_output=True, timeout=60, check=False)
        if ran.returncode != 0 or ran.stdout != b"runs":
            return None
        return subprocess.run([READELF, "--wide", "--dynamic", str(program)], capture_output=True,
                              text=True, check=True, env=in_c_locale()).stdout


def segment_flags(headers: str, segment: str) -> str:
    match = re.search(rf"^\s*{segment}\s+(?:\S+\s+){{5}}(R?W?E?)\s", headers, re.MULTILINE)
    return match.group(1) if match else ""


class HardeningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert ARCHITECTURE in MARKS, f"no marks are known for {ARCHITECTURE!r}: add them to MARKS"
        cls.headers = readelf("--file-header", "--program-headers", "--dynamic")
        cls.symbols = readelf("--syms", "--dyn-syms")
        cls.options = readelf("--string-dump=.GCC.command.line")
        cls.relocations = readelf("--relocs")

    def test_self_contained_as_the_architecture_allows(self):
        if LINKAGE == "dynamic":
            self.skipTest("this build links dynamically")
        # A static PIE where the toolchain links one that runs, else a static executable
        # at a fixed address, with no dynamic section, so that nothing is left to bind
        # late; in a static PIE, packed relative relocations where its ld writes them and
        # its C library applies them.
        static_pie = links_and_runs("-static-pie")
        self.assertEqual(LINKAGE, "static" if static_pie is None else "static-pie")
        packed = static_pie is not None and re.search(
            r"\(RELR\)\s+0x", links_and_runs("-static-pie", "-Wl,-z,pack-relative-relocs") or "") is not None
        self.assertEqual(PACKED_RELOCATIONS, packed)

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
        if MARKS[ARCHITECTURE].control_flow_protection:
            self.assertRegex(self.options, r"-fcf-protection\b")
        else:
            self.assertNotRegex(self.options, r"-fcf-protection\b")

    def test_arm_baseline(self):
        if not MARKS[ARCHITECTURE].arm_attributes:
            self.skipTest("only a 32-bit Arm binary has these attributes")
        attributes = [line.strip() for line in readelf("--arch-specific").split("\n")]
        self.assertLessEqual(set(MARKS[ARCHITECTURE].arm_attributes), set(attributes))
        # armel's calls, which a self-contained binary shares with nothing else.
        self.assertNotIn("Tag_ABI_VFP_args: VFP registers", attributes)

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
