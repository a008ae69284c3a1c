# SPDX-License-Identifier: MIT
"""A real terminal of COLUMNS x ROWS, tmux's, and a test's session with the program in one."""

import os
import shlex
import subprocess
import tempfile

from harness import COMMAND, LABELS, TYPICAL_SCORES, require_tool
from waiting import WAIT_SECONDS, wait_for

TMUX = require_tool("tmux")
COLUMNS, ROWS = 80, 25
# The typical session as a player types it: each score once its label is shown.
TYPICAL_STEPS = [(label, [score, "Enter"]) for label, score in zip(LABELS, TYPICAL_SCORES)]


class Terminal:
    """A tmux server of its own, with one pane of exactly COLUMNS x ROWS and no status line."""

    def __init__(self, command: str):
        # The server's socket lives in a folder of the terminal's own, so that the
        # server can still be reached, and killed, after the test's folder is gone.
        self.directory = tempfile.TemporaryDirectory()
        self.socket = os.path.join(self.directory.name, "tmux.socket")
        config = os.path.join(self.directory.name, "tmux.conf")
        with open(config, "w", encoding="ascii") as file:
            # The pane's command runs under the default shell, which is otherwise
            # $SHELL or else the user's login shell: nologin for a system user.
            file.write("set -g status off\nset -g history-limit 1000\nset -g default-shell /bin/sh\n")
        self.tmux("-f", config, "new-session", "-d", "-s", "fragmark",
                  "-x", str(COLUMNS), "-y", str(ROWS), command)

    def tmux(self, *arguments: str) -> str:
        environment = {key: value for key, value in os.environ.items() if key != "TMUX"}
        return subprocess.run([TMUX, "-S", self.socket, *arguments], env=environment,
                              capture_output=True, text=True, check=True, timeout=WAIT_SECONDS).stdout

    def show(self, variable: str) -> str:
        return self.tmux("display-message", "-p", "-t", "fragmark", "#{" + variable + "}").strip()

    def screen(self) -> list[str]:
        return self.tmux("capture-pane", "-p", "-t", "fragmark").split("\n")[:ROWS]

    def press(self, key: str):
        """Types `key`: a key name such as Enter or C-d, or else literal text."""
        literal = [] if key in ("Enter", "C-d") else ["-l"]
        self.tmux("send-keys", "-t", "fragmark", *literal, key)

    def play(self, steps):
        """Waits for each step's label on the screen, then presses its keys."""
        for label, keys in steps:
            prompt = label.decode("ascii").rstrip("\n").rstrip(" ")
            if not wait_for(lambda: prompt in self.screen()):
                raise AssertionError(f"no label {prompt!r} on the screen:\n" + "\n".join(self.screen()))
            for key in keys:
                self.press(key)

    def close(self):
        """Ends the server, and with it the pane's processes, a program that hangs included."""
        subprocess.run([TMUX, "-S", self.socket, "kill-server"], capture_output=True, check=False)
        self.directory.cleanup()


class TerminalSession:
    """What a test case does with the program in a terminal of its own."""

    def play(self, directory: str, steps) -> Terminal:
        """Starts the program in a new terminal and plays `steps`; the terminal stays
        open after the program has ended, so that its last screen can be read."""
        self.status_file = os.path.join(directory, "status")
        command = shlex.join(["sh", "-c", '"$@"; echo $? > "$0"; exec sleep 600', self.status_file, *COMMAND])
        terminal = Terminal(command)
        self.addCleanup(terminal.close)
        self.assertEqual(terminal.show("pane_width") + "x" + terminal.show("pane_height"),
                         f"{COLUMNS}x{ROWS}")
        terminal.play(steps)
        self.assertTrue(wait_for(lambda: os.path.exists(self.status_file)),
                        "the program did not end:\n" + "\n".join(terminal.screen()))
        return terminal

    def assert_ended(self, terminal: Terminal, expected: list[str]):
        wait_for(lambda: terminal.screen()[: len(expected)] == expected)
        self.assertEqual(terminal.screen(), expected + [""] * (ROWS - len(expected)))
        self.assertEqual((terminal.show("cursor_x"), terminal.show("cursor_y")),
                         (str(len(expected[-1])), str(len(expected) - 1)))
        with open(self.status_file, encoding="ascii") as status:
            self.assertEqual(status.read(), "0\n")

    def play_typical_session(self, directory: str) -> Terminal:
        return self.play(directory, TYPICAL_STEPS)
