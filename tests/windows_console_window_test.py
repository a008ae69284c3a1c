# SPDX-License-Identifier: MIT
"""The Windows build in console windows under wine, in a virtual desktop where wine
draws each window's frame and title.  A window made for the program alone, as a
double click in Explorer, the installer's Start menu shortcut or cmd's start makes
one, stays open at the end, its title marked inactive, until it is closed; a window
that it shares with cmd is left to cmd at once, as is a terminal."""

import contextlib
import os
import pathlib
import select
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import (BINARY, LABELS, TYPICAL_SCORES, TYPICAL_TRANSCRIPT, expected_screen, require, require_module,
                     require_tool, text)

# Where a run saves a picture of its window at the end, for the README.  Asked
# for one, the test must run: what it lacks then fails it instead of skipping.
SCREENSHOT = os.environ.get("FRAGMARK_SCREENSHOT")
# And of the window that the installer's Start menu shortcut opens.
SHORTCUT_SCREENSHOT = os.environ.get("FRAGMARK_SHORTCUT_SCREENSHOT")
NEEDED_FOR = "the screenshots that FRAGMARK_SCREENSHOT and FRAGMARK_SHORTCUT_SCREENSHOT ask for" \
    if SCREENSHOT or SHORTCUT_SCREENSHOT else ""
XVFB = require_tool("Xvfb", NEEDED_FOR)
XDOTOOL = require_tool("xdotool", NEEDED_FOR)
# wine draws the buttons of a title bar with the symbols of its Marlett font,
# and without it, letters in their place ("0 1 r").  Debian's wine finds its
# fonts in the prefix's Fonts folder only, not where fonts-wine puts them.
MARLETT = "/usr/share/wine/fonts/marlett.ttf"
if NEEDED_FOR:
    require(os.path.exists(MARLETT), f"wine's Marlett font, {MARLETT} (fonts-wine),", NEEDED_FOR)
# Required here, before the modules that would otherwise skip without them.
require_tool("wine", NEEDED_FOR)
require_tool("tmux", NEEDED_FOR)
require_module("Xlib.display", "python3-xlib", NEEDED_FOR)
if NEEDED_FOR:
    require_module("PIL.ImageGrab", "python3-pil", NEEDED_FOR)
    import screenshots  # noqa: E402
from Xlib import X, display  # noqa: E402

from terminal import TerminalSession  # noqa: E402
from waiting import wait_for  # noqa: E402
from x_server import start_x_server  # noqa: E402
from wine_prefix import QUIET, WINE, start_server, stop_server, windows_lines, windows_path  # noqa: E402
from windows_installer import build_msi, shortcuts  # noqa: E402

START_IN_NEW_CONSOLE = os.environ["START_IN_NEW_CONSOLE"]
READ_CONSOLE_SCREEN = os.environ["READ_CONSOLE_SCREEN"]
# wine's virtual desktop, whose windows are framed and titled as on Windows, as the
# prefix's default one for each case (explorer's /desktop= option would make it too,
# but from wine 10 on a console program that explorer starts gets a console window of
# its own, and the test's pipes no longer reach it): its name, and its size.
DESKTOP = ("Fragmark", "800x600")
# Long enough that a program that merely ended late would have gone.
HELD_SECONDS = 3
# The program where a player unpacked the ZIP, and opens cmd to start it; the
# title of its window shows it there.
FOLDER_NAME = f"fragmark-{os.environ['FRAGMARK_VERSION']}-" \
    + ("win64" if os.environ["FRAGMARK_SYSTEM_PROCESSOR"] == "x86_64" else "win32")
FOLDER = os.path.join(os.environ["WINEPREFIX"], "drive_c", FOLDER_NAME)
PROGRAM = "fragmark.exe"
UNPACKED = f"C:\\{FOLDER_NAME}\\{PROGRAM}"
CMD = r"C:\windows\system32\cmd.exe"
# cmd's prompt there, and the width of its window, at which a long line wraps.
PROMPT = f"C:\\{FOLDER_NAME}>"
COLUMNS = 80
TITLE_OF_ITS_OWN = "Fragmark scores"

x_server = None


def setUpModule():
    global x_server
    x_server = start_x_server(XVFB, "1024x768")


def tearDownModule():
    x_server.terminate()
    x_server.wait(timeout=10)


@contextlib.contextmanager
def wine_session():
    """A wine server for one case, and the program unpacked in the prefix; the server
    is stopped after the case whatever happened, and with it every Windows process
    and window that the case started: a window left open by a case that failed
    takes no keys meant for the next."""
    start_server()
    try:
        set_default_desktop(*DESKTOP)
        os.makedirs(FOLDER, exist_ok=True)
        shutil.copyfile(BINARY, os.path.join(FOLDER, PROGRAM))
        if os.path.exists(MARLETT):
            shutil.copy(MARLETT, os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "Fonts"))
        yield
    finally:
        set_default_desktop(None, None)
        stop_server()


def set_default_desktop(name, size):
    """Makes the virtual desktop `name` of `size` the one on which wine's programs show
    their windows, or, with None, the X server's own screen again."""
    explorer = r"HKCU\Software\Wine\Explorer"
    if name is None:
        subprocess.run([*WINE, "reg", "delete", explorer, "/v", "Desktop", "/f"], timeout=60, check=False, **QUIET)
        return
    for key, value, data in ((explorer + r"\Desktops", name, size), (explorer, "Desktop", name)):
        subprocess.run([*WINE, "reg", "add", key, "/v", value, "/t", "REG_SZ", "/d", data, "/f"],
                       timeout=60, check=True, **QUIET)


class ConsoleWindow:
    """The X window that wine's console host shows for a console: with the title
    `title`, or the first one shown."""

    def __init__(self, connection, title=None):
        self.connection = connection
        self.wanted_title = title
        self.window = None
        self.net_wm_name = connection.intern_atom("_NET_WM_NAME")
        self.utf8_string = connection.intern_atom("UTF8_STRING")

    def find(self) -> bool:
        # In the virtual desktop each window is a child of the desktop's.
        for desktop in self.connection.screen().root.query_tree().children:
            for window in desktop.query_tree().children:
                if (window.get_wm_class() or ("",))[0] == "conhost.exe" and self.shown(window) \
                        and self.title(window) != "Default IME" \
                        and self.wanted_title in (None, self.title(window)):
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
        """Clicks the X at the right end of the title bar that wine draws."""
        width = self.window.get_geometry().width
        self.xdotool("mousemove", "--window", str(self.window.id), str(width - 14), "12", "click", "1")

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
    result = subprocess.run([*WINE, READ_CONSOLE_SCREEN, process_id], capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=30, check=False)
    return result.stdout.decode("ascii").split("\n")[:-1] if result.returncode == 0 else []


class Launch:
    """`program` started in a console window of its own in the virtual desktop, as
    Explorer starts it, and then the window that it shows."""

    def __init__(self, test: unittest.TestCase, case: contextlib.ExitStack, program: str, title=None,
                 arguments=(), find_window=True):
        self.launcher = subprocess.Popen(
            [*WINE, START_IN_NEW_CONSOLE, program, *arguments], cwd=FOLDER,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            # Unbuffered, so that what has come and not been read is never hidden from select.
            bufsize=0)
        case.callback(self.end)
        self.process_id = self.launcher.stdout.readline().decode("ascii").strip()
        if not self.process_id:
            test.fail(self.launcher.stderr.read().decode("ascii", errors="replace"))
        self.window = ConsoleWindow(test.connection, title)
        if find_window:
            test.assertTrue(wait_for(self.window.find), "no console window was shown")

    def screen(self) -> list[str]:
        return console_screen(self.process_id)

    def exit_status(self, seconds=None) -> str | None:
        """How the program ended, once it has; None if it has not within `seconds`."""
        if seconds is not None and not select.select([self.launcher.stdout], [], [], seconds)[0]:
            return None
        status = self.launcher.stdout.readline().decode("ascii").strip()
        self.launcher.wait(timeout=30)
        return status

    def end(self):
        if self.launcher.poll() is None:
            self.launcher.kill()
            self.launcher.wait()
        self.launcher.stdout.close()
        self.launcher.stderr.close()


def rows(line: str) -> list[str]:
    """A line as the console shows it: wrapped at the right edge of the window."""
    return [line[start:start + COLUMNS] for start in range(0, len(line), COLUMNS)]


def play_typical_session(test: unittest.TestCase, window: ConsoleWindow, screen):
    """Types each score once its label is on `screen`, or at once where the screen
    cannot be read."""
    for label, score in zip(LABELS, TYPICAL_SCORES):
        prompt = label.decode("ascii").rstrip("\n").rstrip(" ")
        if screen:
            # The label's row, and the cursor on the empty row below it.
            test.assertTrue(wait_for(lambda: screen()[-2:] == [prompt, ""]),
                            f"no label {prompt!r} on the screen: {screen()}")
        window.type_line(score)


def marked_inactive(title: str) -> str:
    return "Inactive " + title


def press_ctrl_c(window: ConsoleWindow):
    window.press("ctrl+c")


# How the program is started: in a window of its own, with a double click as
# Explorer starts it or by cmd's start with a title, or in cmd's window, by the
# command typed at cmd's prompt.  Then how its window is closed once it is held
# (None: not held, the prompt is back), and its title at the end, from the title
# that the window had.
SESSIONS = [
    ("a double click, closed with the close button", None, ConsoleWindow.click_close_button,
     marked_inactive),
    ("a double click, closed with Ctrl+C", None, press_ctrl_c, marked_inactive),
    (f'start "{TITLE_OF_ITS_OWN}" typed in cmd', f'start "{TITLE_OF_ITS_OWN}" {PROGRAM}',
     ConsoleWindow.click_close_button, lambda title: marked_inactive(TITLE_OF_ITS_OWN)),
    ("typed in cmd", PROGRAM, None, lambda title: title),
]


class ConsoleWindowTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.connection = display.Display()
        self.addCleanup(self.connection.close)

    def test_window_of_its_own_is_held_and_a_shared_one_left(self):
        for name, typed_in_cmd, close, title_at_the_end in SESSIONS:
            with self.subTest(name), contextlib.ExitStack() as case:
                case.enter_context(wine_session())
                self.run_session(case, typed_in_cmd, close, title_at_the_end,
                                 screenshot=SCREENSHOT if name == SESSIONS[0][0] else None)

    def run_session(self, case, typed_in_cmd, close, title_at_the_end, screenshot):
        expected = expected_screen()
        if typed_in_cmd is None:
            program = Launch(self, case, UNPACKED)
            window, screen, exit_status = program.window, program.screen, program.exit_status
        else:
            cmd = Launch(self, case, CMD)
            self.assertTrue(wait_for(lambda: cmd.screen()[-1:] == rows(PROMPT)[-1:]), cmd.screen())
            before = cmd.screen()
            cmd.window.type_line(typed_in_cmd)
            if close:
                window = ConsoleWindow(self.connection, TITLE_OF_ITS_OWN)
                self.assertTrue(wait_for(window.find), "start showed no console window")
                # start names no process to read the screen of: the title tells.
                screen = exit_status = None
            else:
                window, screen, exit_status = cmd.window, cmd.screen, cmd.exit_status
                # cmd's prompt comes back on the row after the closing line,
                # which ends without a line end.
                expected = before[:-len(rows(PROMPT))] + rows(PROMPT + typed_in_cmd) + expected + rows(PROMPT)
        title_it_had = window.title()
        self.assertNotEqual(title_it_had, "")

        play_typical_session(self, window, screen)
        # The title first: reading the screen attaches a process to the console, and
        # a program that ends while another process shares its console leaves the
        # window to that one, as it leaves cmd's.  Once the title is marked, the
        # program holds the window and the screen can be read.
        wait_for(lambda: window.title() == title_at_the_end(title_it_had))
        self.assertEqual(window.title(), title_at_the_end(title_it_had))
        if screen:
            wait_for(lambda: screen() == expected)
            self.assertEqual(screen(), expected)
        if not close:
            window.type_line("exit")  # to cmd, whose window it is
            self.assertEqual(exit_status(), "0")
            self.assertTrue(wait_for(lambda: not window.shown()), "cmd's window stayed after cmd")
            return

        window.type_line("40")  # read by no one
        time.sleep(HELD_SECONDS)
        if screen:
            self.assertEqual(screen(), expected)
        self.assertTrue(window.shown(), "the window closed by itself")
        if screenshot:
            screenshots.save_window(screenshot, self.connection, window.window)

        close(window)
        self.assertTrue(wait_for(lambda: not window.shown()), "the window stayed after the program")
        if exit_status:
            self.assertEqual(exit_status(), "0")


class StartMenuShortcutTest(unittest.TestCase):
    """The installer's Start menu shortcut, opened as the Start menu opens one: the
    program in a console window of its own, held at the end."""

    maxDiff = None

    def setUp(self):
        self.connection = display.Display()
        self.addCleanup(self.connection.close)

    def test_shortcut_opens_a_window_of_its_own(self):
        with contextlib.ExitStack() as case:
            work = case.enter_context(tempfile.TemporaryDirectory())
            msi = build_msi(pathlib.Path(work))
            case.enter_context(wine_session())
            subprocess.run([*WINE, "msiexec", "/i", windows_path(msi), "/qn"], stdin=subprocess.DEVNULL,
                           capture_output=True, check=True, timeout=120)
            case.callback(subprocess.run, [*WINE, "msiexec", "/x", windows_path(msi), "/qn"],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            drive_c = pathlib.Path(os.environ["WINEPREFIX"], "drive_c")
            (link,) = shortcuts(drive_c)
            # As Explorer opens a shortcut that is clicked, by its place in the Start menu.
            opener = subprocess.Popen([*WINE, "start.exe",
                                       "C:\\" + str(link.relative_to(drive_c)).replace("/", "\\")],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            case.callback(opener.wait, timeout=30)
            window = ConsoleWindow(self.connection)
            self.assertTrue(wait_for(window.find), "the shortcut showed no console window")
            title_it_had = window.title()
            self.assertNotEqual(title_it_had, "")
            play_typical_session(self, window, None)
            self.assertTrue(wait_for(lambda: window.title() == marked_inactive(title_it_had)), window.title())
            self.assertTrue(window.shown(), "the window closed by itself")
            if SHORTCUT_SCREENSHOT:
                screenshots.save_window(SHORTCUT_SCREENSHOT, self.connection, window.window)
            window.click_close_button()
            self.assertTrue(wait_for(lambda: not window.shown()), "the window stayed after the program")


# A console window of its own with one of the program's streams redirected, as
# `start "" fragmark <file` in cmd gives it on Windows (wine's start does not pass the
# redirection on, so the helper that starts the program as Explorer does sets it up):
# whoever redirected it is in charge of what comes after, so the window is not held,
# and the program ends with status 0.  (Case, the helper's option and the file, what
# the file holds before, the scores typed into the window, what the file holds after.)
SCORES_FILE, OUTPUT_FILE = "scores.txt", "output.txt"
REDIRECTED = [
    ("input from a file", "--input", SCORES_FILE, b"10\r\n20\r\n30\r\n", None, None),
    ("output to a file", "--output", OUTPUT_FILE, None, TYPICAL_SCORES, windows_lines(TYPICAL_TRANSCRIPT)),
]


class RedirectedStreamTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.connection = display.Display()
        self.addCleanup(self.connection.close)

    def test_window_of_its_own_with_a_stream_redirected_is_not_held(self):
        for name, option, file_name, before, scores, after in REDIRECTED:
            with self.subTest(name), contextlib.ExitStack() as case:
                case.enter_context(wine_session())
                path = os.path.join(FOLDER, file_name)
                if before is not None:
                    with open(path, "wb") as file:
                        file.write(before)
                program = Launch(self, case, UNPACKED, arguments=(option, file_name), find_window=bool(scores))
                for score in scores or ():
                    program.window.type_line(score)
                self.assertEqual(program.exit_status(HELD_SECONDS * 10), "0", "the window was held")
                if after is not None:
                    with open(path, "rb") as file:
                        self.assertEqual(text(file.read()), text(after))


class TerminalConsoleTest(TerminalSession, unittest.TestCase):
    """wine's text console in a terminal: a caller is in charge, nothing is held."""

    maxDiff = None

    def test_program_ends_at_once(self):
        # The folder holds the terminal's socket: it goes after the terminal.
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory)
        with wine_session():
            self.assert_ended(self.play_typical_session(directory), expected_screen())


if __name__ == "__main__":
    unittest.main()
