# SPDX-License-Identifier: MIT
"""A real 80x25 terminal: one score per line fills the screen exactly, and Ctrl-D ends the reading."""

import tempfile
import unittest

from harness import LABELS, expected_screen
from terminal import ROWS, TerminalSession

FIRST, SECOND, THIRD = LABELS


# (name, average, steps, what the console echoed after each label): each step
# waits for a label, then presses keys, literal text or tmux's key names.
SESSIONS = [
    ("a number then Ctrl-D twice", 4, [(FIRST, ["12", "C-d", "C-d"])], ("12", "", "")),
    ("Ctrl-D at a label", 3, [(FIRST, ["10", "Enter"]), (SECOND, ["C-d"])], ("10\n", "", "")),
    # A number cut short by the end of input: the reading must end there too.
    ("a 0 then Ctrl-D twice", 0, [(FIRST, ["0", "C-d", "C-d"])], ("0", "", "")),
    ("a lone sign then Ctrl-D twice", 0, [(FIRST, ["-", "C-d", "C-d"])], ("-", "", "")),
    ("0x then Ctrl-D twice", 0, [(FIRST, ["0x", "C-d", "C-d"])], ("0x", "", "")),
]


class TerminalTest(TerminalSession, unittest.TestCase):
    maxDiff = None

    def test_one_score_per_line_fills_the_screen_exactly(self):
        with tempfile.TemporaryDirectory() as directory:
            terminal = self.play_typical_session(directory)
            expected = expected_screen()
            self.assertEqual(len(expected), ROWS)
            self.assert_ended(terminal, expected)
            self.assertEqual(terminal.show("history_size"), "0", "lines scrolled off the top")

    def test_end_of_input_typed_at_the_terminal_ends_the_reading(self):
        # A program that forgot that input had ended would wait here for more.
        for name, average, steps, echoes in SESSIONS:
            with self.subTest(name), tempfile.TemporaryDirectory() as directory:
                terminal = self.play(directory, steps)
                self.assert_ended(terminal, expected_screen(echoes, average))


if __name__ == "__main__":
    unittest.main()
