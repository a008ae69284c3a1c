# SPDX-License-Identifier: MIT
"""A real 80x25 terminal: one score per line fills the screen exactly, nothing scrolls off."""

import os
import shlex
import subprocess
import tempfile
import time
import unittest

from harness import COMMAND, LABELS, TYPICAL_SCORES, expected_screen, require_tool

TMUX = require_tool("tmux")
COLUMNS, ROWS = 80, 25
WAIT_SECONDS = 10


class Terminal:
    """A tmux server of its own, with one pane of exactly COLUMNS x ROWS and no status line."""

    def __init__(self, directory: str, command: str):
        self.socket = os.path.join(directory, "tmux.socket")
        config = os.path.join(directory, "tmux.conf")
        with open(config, "w", encoding="ascii") as file:
            file.write("set -g status off\nset -g history-limit 1000\n")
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

    def type_line(self, keys: str):
        self.tmux("send-keys", "-t", "fragmark", "-l", keys)
        self.tmux("send-keys", "-t", "fragmark", "Enter")

    def close(self):
        subprocess.run([TMUX, "-S", self.socket, "kill-server"], capture_output=True, check=False)


def wait_for(condition) -> bool:
    """Whether `condition` came true within WAIT_SECONDS."""
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class TerminalTest(unittest.TestCase):
    maxDiff = None

    def test_one_score_per_line_fills_the_screen_exactly(self):
        with tempfile.TemporaryDirectory() as directory:
            status_file = os.path.join(directory, "status")
            # The shell stays after the program so that its last screen can be read.
            command = shlex.join(["sh", "-c", '"$@"; echo $? > "$0"; exec sleep 600', status_file, *COMMAND])
            terminal = Terminal(directory, command)
            try:
                self.assertEqual(terminal.show("pane_width") + "x" + terminal.show("pane_height"),
                                 f"{COLUMNS}x{ROWS}")
                for label, score in zip(LABELS, TYPICAL_SCORES):
                    prompt = label.decode("ascii").rstrip("\n").rstrip(" ")
                    self.assertTrue(wait_for(lambda: prompt in terminal.screen()),
                                    f"no label {prompt!r} on the screen:\n" + "\n".join(terminal.screen()))
                    terminal.type_line(score)
                self.assertTrue(wait_for(lambda: os.path.exists(status_file)), "the program did not end")
                expected = expected_screen()
                wait_for(lambda: terminal.screen() == expected)

                self.assertEqual(len(expected), ROWS)
                self.assertEqual(terminal.screen(), expected)
                self.assertEqual(terminal.show("history_size"), "0", "lines scrolled off the top")
                self.assertEqual((terminal.show("cursor_x"), terminal.show("cursor_y")),
                                 (str(len(expected[-1])), str(ROWS - 1)))
                with open(status_file, encoding="ascii") as status:
                    self.assertEqual(status.read(), "0\n")
            finally:
                terminal.close()


if __name__ == "__main__":
    unittest.main()
