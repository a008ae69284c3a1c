# SPDX-License-Identifier: MIT
"""The build's Windows installer, made by cpack as the release makes it, and the shortcuts that it installs."""

import os
import pathlib
import subprocess

from harness import require_tool

CPACK = os.environ["CPACK"]
BUILD_DIR = pathlib.Path(os.environ["FRAGMARK_BUILD_DIR"])
# What cpack's generator for the .msi runs.
require_tool("wixl")
require_tool("faketime")
# The release date, which the build reads from NEWS.
SOURCE_DATE_EPOCH = os.environ["FRAGMARK_SOURCE_DATE_EPOCH"]


def build_msi(output: pathlib.Path, *definitions: str) -> pathlib.Path:
    """The build's .msi, made by cpack into `output` at the presets' release date."""
    environment = {**os.environ, "SOURCE_DATE_EPOCH": SOURCE_DATE_EPOCH, "TZ": "UTC0"}
    subprocess.run([CPACK, "-G", "External", "-B", str(output), "--config",
                    str(BUILD_DIR / "CPackConfig.cmake"), *definitions],
                   env=environment, check=True, capture_output=True)
    (msi,) = output.glob("*.msi")
    return msi


def shortcuts(drive_c: pathlib.Path) -> list[pathlib.Path]:
    """Every Fragmark shortcut under the prefix's C: drive: wine puts a per-machine one in
    the user's Start menu."""
    return sorted(path for path in drive_c.rglob("*.lnk") if "fragmark" in path.name.lower())
