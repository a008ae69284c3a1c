# SPDX-License-Identifier: MIT
"""The Windows build in a console window of its own, as a double click in Explorer
starts it: the window stays open at the end, its title marked inactive, until it
is closed; in a terminal the same program ends at once."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from harness import BINARY, LABELS, TYPICAL_SCORES, expected_screen, require, require_tool
from terminal_test import TerminalSession, wait_for
from wine_prefix import WINE, start_server, stop_server, windows_path

XVFB = require_tool("Xvfb")
XDOTOOL = require_tool("xdotool")
try:
    from Xlib import X, Xatom, display, protocol
except ImportError:
    require(False, f"python3-xlib, for {sys.executable},")
START_IN_NEW_CONSOLE = os.environ["START_IN_NEW_CONSOLE"]
READ_CONSOLE_SCREEN = os.environ["READ_CONSOLE_SCREEN"]
# Long enough that a program that merely ended late would have gone.
HELD_SECONDS = 3
# Where a run saves a picture of its window at the end, for the README.
SCREENSHOT = os.environ.get("FRAGMARK_SCREENSHOT")

x_server = None


def setUpModule():
    global x_server
    # A headless X server on the first free display, which it names on the pipe.
    read_end, write_end = os.pipe()
    x_server = subprocess.Popen([XVFB, "-displayfd", str(write_end), "-nolisten", "tcp",
                                 "-screen", "0", "1024x768x24"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as names:
        os.environ["DISPLAY"] = ":" + names.readline().strip()
    # The server and the desktop that wine starts with it take the display.
    start_server()


def tearDownModule():
    stop_server()
    x_server.terminate()
    x_server.wait(timeout=10)


class ConsoleWindow:
    """The X window that wine's console host shows for a program's console."""

    def __init__(self, connection):
        self.connection = connection
        self.window = None
        self.net_wm_name = connection.intern_atom("_NET_WM_NAME")
        self.utf8_string = connection.intern_atom("UTF8_STRING")

    def find(self) -> bool:
        for window in self.connection.screen().root.query_tree().children:
            if (window.get_wm_class() or ("",))[0] == "conhost.exe" and self.shown(window) \
                    and self.title(window) != "Default IME":
                self.window = window
                return True
        return False

    def shown(self, window=None) -> bool:
        try:
            return (window or self.window).get_attributes().map_state == X.IsViewable
        except Exception:  # the window is gone
            return False

    def title(self, window=None) -> str:
        name = (window or self.window).get_full_property(self.net_wm_name, self.utf8_string)
        return name.value.decode("utf-8") if name else ""

    def click_close_button(self):
        """What a window manager does when its close button is clicked."""
        wm_protocols = self.connection.intern_atom("WM_PROTOCOLS")
        delete_window = self.connection.intern_atom("WM_DELETE_WINDOW")
        message = protocol.event.ClientMessage(window=self.window, client_type=wm_protocols,
                                               data=(32, [delete_window, X.CurrentTime, 0, 0, 0]))
        self.window.send_event(message, event_mask=X.NoEventMask)
        self.connection.flush()

    def press(self, keys: str):
        self.xdotool("key", "--delay", "20", keys)

    def type_line(self, text: str):
        self.xdotool("type", "--delay", "20", text)
        self.press("Return")

    def xdotool(self, *arguments: str):
        subprocess.run([XDOTOOL, "windowfocus", "--sync", str(self.window.id)], check=True, timeout=10)
        subprocess.run([XDOTOOL, *arguments], check=True, timeout=10)


def console_screen(process_id: str) -> list[str]:
    """The rows of the process's console, from the top to the cursor's row."""
    result = subprocess.run([WINE, READ_CONSOLE_SCREEN, process_id], capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=30, check=False)
    return result.stdout.decode("ascii").split("\n")[:-1] if result.returncode == 0 else []


def end_launcher(launcher: subprocess.Popen):
    if launcher.poll() is None:
        launcher.kill()
        launcher.wait()
    launcher.stdout.close()
    launcher.stderr.close()


class ConsoleWindowTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.connection = display.Display()
        self.addCleanup(self.connection.close)

    def test_window_is_held_until_closed(self):
        ways_to_close = {
            "the close button": ConsoleWindow.click_close_button,
            "Ctrl+C": lambda window: window.press("ctrl+c"),
        }
        for way, close in ways_to_close.items():
            with self.subTest(closed_with=way):
                self.run_held_session(close, screenshot=SCREENSHOT if way == "the close button" else None)

    def run_held_session(self, close, screenshot):
        launcher = subprocess.Popen([WINE, START_IN_NEW_CONSOLE, windows_path(BINARY)],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(end_launcher, launcher)
        process_id = launcher.stdout.readline().decode("ascii").strip()
        if not process_id:
            self.fail(launcher.stderr.read().decode("ascii", errors="replace"))
        window = ConsoleWindow(self.connection)
        self.assertTrue(wait_for(window.find), "no console window was shown")
        title_it_had = window.title()
        self.assertNotEqual(title_it_had, "")

        for label, score in zip(LABELS, TYPICAL_SCORES):
            prompt = label.decode("ascii").rstrip("\n").rstrip(" ")
            # The label's row, and the cursor on the empty row below it.
            self.assertTrue(wait_for(lambda: console_screen(process_id)[-2:] == [prompt, ""]),
                            f"no label {prompt!r} on the screen: {console_screen(process_id)}")
            window.type_line(score)
        expected = expected_screen()
        wait_for(lambda: console_screen(process_id) == expected)
        self.assertEqual(console_screen(process_id), expected)
        wait_for(lambda: window.title() == "Inactive " + title_it_had)
        self.assertEqual(window.title(), "Inactive " + title_it_had)

        window.type_line("40")  # read by no one
        time.sleep(HELD_SECONDS)
        self.assertEqual(console_screen(process_id), expected)
        self.assertIsNone(launcher.poll(), "the program ended with its window")
        self.assertTrue(window.shown(), "the window closed by itself")
        if screenshot:
            subprocess.run([require_tool("import"), "-window", str(window.window.id),
                            "-define", "png:exclude-chunks=date,time", screenshot],
                           check=True, timeout=30)

        close(window)
        self.assertEqual(launcher.wait(timeout=30), 0)
        self.assertTrue(wait_for(lambda: not window.shown()), "the window stayed after the program")


class TerminalConsoleTest(TerminalSession, unittest.TestCase):
    """wine's text console in a terminal: a caller is in charge, nothing is held."""

    maxDiff = None

    def test_program_ends_at_once(self):
        with tempfile.TemporaryDirectory() as directory:
            self.assert_ended(self.play_typical_session(directory), expected_screen())


if __name__ == "__main__":
    unittest.main()
