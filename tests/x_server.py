# SPDX-License-Identifier: MIT
"""A headless X server for the tests that show a window."""

import os
import subprocess


def start_x_server(xvfb: str, size: str) -> subprocess.Popen:
    """Xvfb on the first free display, which it names on a pipe; DISPLAY is set to it."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                               "-screen", "0", f"{size}x24"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as names:
        os.environ["DISPLAY"] = ":" + names.readline().strip()
    return server
