# SPDX-License-Identifier: MIT
"""The processes that a test started, found by psutil, and what they are doing with their terminal."""

import fcntl
import os
import pathlib
import struct
import termios

import psutil


def marked(mark: bytes) -> list[psutil.Process]:
    """Every process whose environment holds `mark`, a NAME=VALUE that a launch gave all it started."""
    name, _, value = mark.decode().partition("=")
    found = []
    # Each process looked up afresh: process_iter's cache is shared by the threads that
    # play launches side by side.
    for pid in psutil.pids():
        try:
            process = psutil.Process(pid)
            if process.environ().get(name) == value:
                found.append(process)
        except psutil.Error:  # gone, or not ours to read
            pass
    return found


def named(processes: list[psutil.Process], name: str) -> psutil.Process | None:
    """The first of `processes` whose command is `name`."""
    for process in processes:
        try:
            if process.name() == name:
                return process
        except psutil.Error:
            pass
    return None


def described(processes: list[psutil.Process]) -> list[str]:
    """Each process's id and command line, for a message."""
    described = []
    for process in processes:
        try:
            described.append(f"{process.pid} {' '.join(process.cmdline())}")
        except psutil.Error:
            pass
    return described


def kill(processes: list[psutil.Process]):
    for process in processes:
        try:
            process.kill()
        except psutil.Error:
            pass


def in_session(leader: int, name: str) -> psutil.Process | None:
    """A process named `name` in the session that `leader` leads."""
    found = []
    for pid in psutil.pids():
        try:
            if os.getsid(pid) == leader:
                found.append(psutil.Process(pid))
        except (OSError, psutil.Error):
            pass
    return named(found, name)


def reading_the_terminal(process: psutil.Process) -> bool:
    """Whether `process` waits in read(2) or readv(2) on its standard input, as the kernel
    tells in /proc/PID/syscall, which psutil does not read."""
    try:
        syscall = pathlib.Path(f"/proc/{process.pid}/syscall").read_text(encoding="ascii")
    except OSError:
        return False
    return syscall.split()[:2] in (["0", "0x0"], ["19", "0x0"])


def bytes_read(process: psutil.Process) -> int:
    """What the process has read so far, from any file; -1 once it is gone."""
    try:
        return process.io_counters().read_chars
    except psutil.Error:
        return -1


def bytes_written(process: psutil.Process) -> int:
    """What the process has written so far, to any file; -1 once it is gone."""
    try:
        return process.io_counters().write_chars
    except psutil.Error:
        return -1


def window_size(process: psutil.Process) -> tuple[int, int]:
    """The columns and rows of the terminal on `process`'s standard input."""
    with open(f"/proc/{process.pid}/fd/0", "rb") as terminal:
        rows, columns, _, _ = struct.unpack("HHHH", fcntl.ioctl(terminal, termios.TIOCGWINSZ, bytes(8)))
    return columns, rows


def terminal_modes(process: psutil.Process) -> int:
    """The local modes of the terminal on `process`'s standard input."""
    with open(f"/proc/{process.pid}/fd/0", "rb") as terminal:
        return termios.tcgetattr(terminal)[3]
