# SPDX-License-Identifier: MIT
"""A shell command as the leader of a new terminal's session, script(1)'s, read as it comes."""

import os
import pathlib
import subprocess
import threading

import psutil

from harness import require_tool
import processes

SCRIPT = require_tool("script")


class ScriptedTerminal:
    """A shell command as the leader of a new terminal's session, script(1)'s, as a
    terminal window runs its command: what the terminal receives, read as it comes,
    and keys typed into it."""

    def __init__(self, command: str, cwd: pathlib.Path):
        self.process = subprocess.Popen([SCRIPT, "--quiet", "--return", "--command", command, "/dev/null"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        cwd=cwd, env=dict(os.environ, SHELL="/bin/sh"))
        self.output = b""
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        while chunk := os.read(self.process.stdout.fileno(), 65536):
            with self.lock:
                self.output += chunk

    def received(self) -> bytes:
        with self.lock:
            return self.output

    def type(self, keys: bytes):
        self.process.stdin.write(keys)
        self.process.stdin.flush()

    def leader(self):
        """The process that leads the terminal's session: script's child."""
        try:
            return next(iter(psutil.Process(self.process.pid).children()), None)
        except psutil.Error:
            return None

    def in_session(self, name: str):
        """A process of the terminal's session named `name`."""
        leader = self.leader()
        return leader and processes.in_session(leader.pid, name)

    def ended(self) -> int | None:
        """Its exit status, once it has ended and all that it wrote is read."""
        status = self.process.poll()
        if status is not None:
            self.reader.join()
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.reader.join()
        self.process.stdin.close()
        self.process.stdout.close()
