# SPDX-License-Identifier: MIT
"""The build's own wine prefix, and one wine server for a whole test module."""

import os
import subprocess

from harness import RUNNER, require, require_tool

require_tool("wine")
# wine as the build runs it: the loader for the build's processor, its address space
# fixed (cmake/toolchains/mingw-w64.cmake says why).
WINE = RUNNER
require(bool(WINE), "the build's emulator, wine,")
WINESERVER = require_tool("wineserver")
# The prefix lives in the build folder, and is a 64-bit one, where a 32-bit
# program runs under WoW64 as on 64-bit Windows; none of wine's diagnostics
# reach the error stream; and wine's menu builder, which would write a menu
# entry and a file association into the home's own desktop for every
# shortcut that an installer makes, never runs.
os.environ.update(
    WINEPREFIX=os.path.join(os.environ["FRAGMARK_BUILD_DIR"], "wineprefix"),
    WINEARCH="win64",
    WINEDEBUG="-all",
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
)
QUIET = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}


def start_server():
    """Starts the server away from the test's pipes: a server or service that a
    run starts would keep that run's pipes open.  The first start also sets the
    prefix up, and reports on it."""
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    subprocess.run([WINESERVER, "--persistent"], timeout=60, check=True, **QUIET)
    subprocess.run([*WINE, "cmd", "/c", "exit"], timeout=300, check=True, **QUIET)


def stop_server():
    subprocess.run([WINESERVER, "--kill"], timeout=60, check=False)


def windows_path(path: str) -> str:
    """The path as a Windows program sees it: wine maps the root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def windows_lines(data: bytes) -> bytes:
    """Text as a Windows program writes it: CRLF line ends."""
    return data.replace(b"\n", b"\r\n")
