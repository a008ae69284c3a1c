# SPDX-License-Identifier: MIT
"""A headless X server for the tests that show a window."""

import os
import subprocess


def start_display(xvfb: str, size: str) -> tuple[subprocess.Popen, str]:
    """Xvfb on the first free display, which it names on a pipe: the server and
    the display's name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                               "-screen", "0", f"{size}x24"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as names:
        return server, ":" + names.readline().strip()


def start_x_server(xvfb: str, size: str) -> subprocess.Popen:
    """Xvfb on the first free display; DISPLAY is set to it."""
    server, name = start_display(xvfb, size)
    os.environ["DISPLAY"] = name
    return server
