# SPDX-License-Identifier: MIT
"""Ending the processes that a test started itself, the last started first."""

import subprocess


def end_all(processes: list[subprocess.Popen], seconds: float):
    """Asks each process to end, and kills one that has not within `seconds`; then closes
    the pipes that the test read it through."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        if process.stdout:
            process.stdout.close()
