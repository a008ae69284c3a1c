# SPDX-License-Identifier: MIT
"""The .deb's menu entry on a desktop, under Xvfb: launched as a menu launches it, by
GLib's `gio launch`, it opens a terminal (xterm) titled Fragmark, where the exchange is
played; at the end the window stays, titled "Inactive Fragmark", and keys typed then
show nothing, until the window is closed or Ctrl+C is pressed, which ends every process
that the launch started.  The program itself, anywhere else, even as the leader of a
terminal's session, writes its exchange alone and ends at once."""

import fcntl
import os
import pathlib
import shlex
import struct
import subprocess
import sys
import tempfile
import termios
import unittest
import uuid

from harness import (COMMAND, LABELS, TYPICAL_SCORES, TYPICAL_TRANSCRIPT, expected_screen,
                     require, require_tool)

# Where a run saves a picture of the held window, for the player's page.  Asked
# for one, the test must run: what it lacks then fails it instead of skipping.
SCREENSHOT = os.environ.get("FRAGMARK_SCREENSHOT")
NEEDED_FOR = "the screenshot that FRAGMARK_SCREENSHOT asks for" if SCREENSHOT else ""
XVFB = require_tool("Xvfb", NEEDED_FOR)
XDOTOOL = require_tool("xdotool", NEEDED_FOR)
XPROP = require_tool("xprop", NEEDED_FOR)
GIO = require_tool("gio", NEEDED_FOR)
require_tool("xterm", NEEDED_FOR)  # the terminal that gio is to pick
DPKG_DEB = require_tool("dpkg-deb", NEEDED_FOR)
SCRIPT = require_tool("script", NEEDED_FOR)
IMPORT = require_tool("import", NEEDED_FOR) if SCREENSHOT else None
# For the screenshot a window manager draws the window's frame and its title.
TWM = require_tool("twm", NEEDED_FOR) if SCREENSHOT else None
require_tool("tmux", NEEDED_FOR)
try:
    from Xlib import X, display
    from Xlib.protocol import event
except ImportError:
    require(False, f"python3-xlib, for {sys.executable},", NEEDED_FOR)

from terminal_test import Terminal, wait_for  # noqa: E402
from x_server import start_x_server  # noqa: E402

CPACK = os.environ["CPACK"]
BUILD_DIR = os.environ["FRAGMARK_BUILD_DIR"]
BINDIR = os.environ["FRAGMARK_INSTALL_BINDIR"]
DESKTOP_ENTRY = "usr/share/applications/org.example.fragmark.desktop"
TITLE = "Fragmark"
INACTIVE_TITLE = "Inactive " + TITLE
# What the launcher writes before and after the program, to its own terminal only:
# the title, the request for 80x25, and the title at the end.
OPENING = f"\033]0;{TITLE}\007\033[8;25;80t".encode()
CLOSING = f"\033]0;{INACTIVE_TITLE}\007".encode()
# The commands that the launch may find: the terminal that gio is to pick, and what
# the launcher runs.  Nothing else on PATH, so that no other terminal is picked.
TOOLS = ("xterm", "sh", "cat", "stty")
# Every process that a launch starts inherits this variable, set to the launch's own mark.
MARK = "FRAGMARK_LAUNCH"

x_server = None
window_manager = None
work = None
root = None


def setUpModule():
    global x_server, window_manager, work, root
    work = tempfile.TemporaryDirectory()
    root = installed_package(pathlib.Path(work.name))
    x_server = start_x_server(XVFB, "800x600")
    if TWM:
        # Each window placed without a click, every text in the X server's one font.
        settings = pathlib.Path(work.name) / "twmrc"
        settings.write_text("RandomPlacement\nNoGrabServer\n" + "".join(
            f'{kind}Font "fixed"\n' for kind in ("Title", "Resize", "Menu", "Icon", "IconManager")),
            encoding="ascii")
        window_manager = subprocess.Popen([TWM, "-f", str(settings)], stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
        # It manages the windows once it has asked for the root window's map requests.
        connection = display.Display()
        managed = wait_for(lambda: connection.screen().root.get_attributes().all_event_masks
                           & X.SubstructureRedirectMask)
        connection.close()
        assert managed, "the window manager did not start"


def tearDownModule():
    if window_manager:
        window_manager.terminate()
        window_manager.wait(timeout=10)
    x_server.terminate()
    x_server.wait(timeout=10)
    work.cleanup()


def installed_package(folder: pathlib.Path) -> pathlib.Path:
    """The .deb that the build makes, unpacked under `folder`: its root."""
    subprocess.run([CPACK, "-G", "DEB", "-B", str(folder / "package"), "--config",
                    os.path.join(BUILD_DIR, "CPackConfig.cmake")], check=True, capture_output=True)
    (deb,) = (folder / "package").glob("*.deb")
    root = folder / "root"
    subprocess.run([DPKG_DEB, "--extract", str(deb), str(root)], check=True)
    return root


def exchange_as_shown(scores=TYPICAL_SCORES) -> bytes:
    """The typical exchange as the terminal receives it: each label followed by the
    echo of its score, every line end CR LF."""
    shown = TYPICAL_TRANSCRIPT
    for label, score in zip(LABELS, scores):
        shown = shown.replace(label, label + b"\0" + score.encode() + b"\n", 1)
    return shown.replace(b"\n", b"\r\n").replace(b"\0", b"")


class Launch:
    """The menu entry launched by gio in the X server, with a terminal that logs what
    it receives; `window_ops` lets the program set the window's size."""

    def __init__(self, test: unittest.TestCase, window_ops: bool):
        folder = tempfile.TemporaryDirectory()
        test.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)
        tools = self.folder / "tools"
        tools.mkdir()
        for tool in TOOLS:
            (tools / tool).symlink_to(require_tool(tool))
        self.log = self.folder / "terminal.log"
        resources = self.folder / "resources"
        resources.write_text(f"XTerm*logging: true\nXTerm*logFile: {self.log}\n"
                             f"XTerm*allowWindowOps: {'true' if window_ops else 'false'}\n",
                             encoding="ascii")
        mark = str(uuid.uuid4())
        self.mark = f"{MARK}={mark}".encode()
        environment = {
            "DISPLAY": os.environ["DISPLAY"], "HOME": str(self.folder), "LANG": "C.UTF-8",
            "PATH": f"{root / 'usr' / BINDIR}:{tools}", "XDG_DATA_DIRS": str(root / "usr/share"),
            "XENVIRONMENT": str(resources), MARK: mark,
        }
        subprocess.run([GIO, "launch", str(root / DESKTOP_ENTRY)], env=environment, check=True,
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        test.addCleanup(self.end_what_is_left)
        self.window = None
        test.assertTrue(wait_for(self.find_window), "no window titled Fragmark was shown")

    def find_window(self) -> bool:
        found = subprocess.run([XDOTOOL, "search", "--name", f"^{TITLE}$"], capture_output=True,
                               text=True, check=False).stdout.split()
        self.window = found[0] if found else None
        return self.window is not None

    def title(self) -> str | None:
        """The window's title, as xprop reads it; None once the window is gone."""
        result = subprocess.run([XPROP, "-id", self.window, "-notype", "WM_NAME"], capture_output=True,
                                text=True, check=False)
        return result.stdout.partition(" = ")[2].strip().strip('"') if result.returncode == 0 else None

    def received(self) -> bytes:
        """What the terminal has received so far, from its log."""
        return self.log.read_bytes() if self.log.exists() else b""

    def processes(self) -> list[int]:
        """The processes that the launch started and that are still there."""
        found = []
        for entry in pathlib.Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and self.mark in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except OSError:  # gone, or not ours to read
                pass
        return found

    @staticmethod
    def described(processes: list[int]) -> list[str]:
        """Each process's id and command line, for a message."""
        described = []
        for process in processes:
            try:
                command = pathlib.Path(f"/proc/{process}/cmdline").read_bytes().replace(b"\0", b" ")
                described.append(f"{process} {command.decode(errors='replace').strip()}")
            except OSError:
                pass
        return described

    def named(self, name: str) -> int | None:
        for process in self.processes():
            try:
                if pathlib.Path(f"/proc/{process}/comm").read_text(encoding="utf-8").strip() == name:
                    return process
            except OSError:
                pass
        return None

    def type(self, *keys: str):
        """Types each of `keys`: xdotool's key names in <>, else literal text."""
        subprocess.run([XDOTOOL, "windowfocus", "--sync", self.window], check=True, timeout=10)
        for key in keys:
            if key.startswith("<"):
                subprocess.run([XDOTOOL, "key", key.strip("<>")], check=True, timeout=10)
            else:
                subprocess.run([XDOTOOL, "type", "--delay", "20", key], check=True, timeout=10)

    def close_window(self):
        """Asks the terminal to close as a window manager's close button does."""
        connection = display.Display()
        try:
            window = connection.create_resource_object("window", int(self.window))
            protocols = connection.intern_atom("WM_PROTOCOLS")
            delete = connection.intern_atom("WM_DELETE_WINDOW")
            window.send_event(event.ClientMessage(window=window, client_type=protocols,
                                                  data=(32, [delete, X.CurrentTime, 0, 0, 0])),
                              event_mask=X.NoEventMask)
            # A round trip: the server has sent the message on before the connection ends.
            connection.sync()
        finally:
            connection.close()

    def press_ctrl_c(self):
        self.type("<ctrl+c>")

    def end_what_is_left(self):
        for process in self.processes():
            try:
                os.kill(process, 9)
            except OSError:
                pass


def reading_the_terminal(process: int) -> bool:
    """Whether `process` waits in read(2) on its standard input."""
    try:
        return pathlib.Path(f"/proc/{process}/syscall").read_text(encoding="ascii").split()[:2] == ["0", "0x0"]
    except OSError:
        return False


def bytes_read(process: int) -> int:
    for line in pathlib.Path(f"/proc/{process}/io").read_text(encoding="ascii").split("\n"):
        if line.startswith("rchar:"):
            return int(line.split()[1])
    raise AssertionError(f"no rchar for process {process}")


def window_size(process: int) -> tuple[int, int]:
    """The columns and rows of the terminal on `process`'s standard input."""
    with open(f"/proc/{process}/fd/0", "rb") as terminal:
        rows, columns, _, _ = struct.unpack("HHHH", fcntl.ioctl(terminal, termios.TIOCGWINSZ, bytes(8)))
    return columns, rows


# Whether the terminal lets the program set its size, the size that the window then
# has (xterm's own, 80x24, where it does not), and how the held window is closed: as
# the window manager's close button closes it, or by Ctrl+C.
CASES = [
    ("sized by the program, closed by its close button", True, (80, 25), Launch.close_window),
    ("of the terminal's own size, closed by Ctrl+C", False, (80, 24), Launch.press_ctrl_c),
]


class DesktopTest(unittest.TestCase):
    maxDiff = None

    def play(self, launch: Launch, scores=TYPICAL_SCORES):
        for label, score in zip(LABELS, scores):
            prompt = label.replace(b"\n", b"\r\n")
            self.assertTrue(wait_for(lambda: launch.received().endswith(prompt)),
                            f"no label {prompt!r} at the end of {launch.received()!r}")
            launch.type(score, "<Return>")

    def assert_all_ended(self, launch: Launch):
        self.assertTrue(wait_for(lambda: not launch.processes()),
                        f"processes left: {launch.described(launch.processes())}")
        self.assertTrue(wait_for(lambda: launch.title() is None), "the window is still there")

    def test_the_window_is_held_at_the_end_until_closed(self):
        for name, window_ops, size, close in CASES:
            with self.subTest(name):
                launch = Launch(self, window_ops)
                self.assertEqual(launch.title(), TITLE)
                self.play(launch)
                self.assertTrue(wait_for(lambda: launch.title() == INACTIVE_TITLE), launch.title())
                self.assertTrue(wait_for(lambda: launch.received().endswith(CLOSING)))
                self.assertEqual(launch.received(), OPENING + exchange_as_shown() + CLOSING)
                # The launcher sets the terminal's modes, then becomes what holds the window.
                self.assertTrue(wait_for(lambda: launch.named("cat") is not None), "nothing holds the window")
                holder = launch.named("cat")
                self.assertEqual(window_size(holder), size)
                if SCREENSHOT and name == CASES[0][0]:
                    subprocess.run([IMPORT, "-frame", "-window", launch.window, SCREENSHOT], check=True,
                                   timeout=30)
                self.assert_keys_show_nothing(launch, holder)
                close(launch)
                self.assert_all_ended(launch)

    def assert_keys_show_nothing(self, launch: Launch, holder: int):
        """Types keys into the held window, waits until they have been read, then
        writes a mark to the terminal: what it received before the mark is the echo."""
        self.assertTrue(wait_for(lambda: reading_the_terminal(holder)))
        before = (launch.received(), bytes_read(holder))
        keys = "abc 12"
        launch.type(keys, "<Return>", "<ctrl+d>", "<BackSpace>")
        # Return comes as a line end, Ctrl+D and Backspace as one byte each.
        self.assertTrue(wait_for(lambda: bytes_read(holder) >= before[1] + len(keys) + 3),
                        "the keys were not read")
        mark = b"\033[m"
        with open(f"/proc/{holder}/fd/0", "wb", buffering=0) as terminal:
            terminal.write(mark)
        self.assertTrue(wait_for(lambda: launch.received().endswith(mark)))
        self.assertEqual(launch.received(), before[0] + mark)

    def test_closing_the_window_during_the_game_ends_it(self):
        launch = Launch(self, window_ops=True)
        self.play(launch, scores=TYPICAL_SCORES[:1])
        self.assertTrue(wait_for(lambda: launch.received().endswith(LABELS[1].replace(b"\n", b"\r\n"))))
        launch.close_window()
        self.assert_all_ended(launch)


# The program as the leader of a terminal's session, which is how a terminal window
# runs it too: run by script(1), and as a tmux pane's own command.
class SessionLeaderTest(unittest.TestCase):
    maxDiff = None

    def test_under_script_it_writes_no_escape_and_ends_with_its_status(self):
        result = subprocess.run([SCRIPT, "--quiet", "--return", "--command", shlex.join(COMMAND), "/dev/null"],
                                input=b"10\n20\n30\n", capture_output=True, timeout=30, check=False)
        self.assertEqual(result.returncode, 0)
        self.assertNotIn(b"\033", result.stdout)
        shown = result.stdout.replace(b"\r\n", b"\n")
        for score in TYPICAL_SCORES:
            shown = shown.replace(score.encode() + b"\n", b"", 1)
        self.assertEqual(shown, TYPICAL_TRANSCRIPT)

    def test_as_a_panes_own_command_it_shows_the_exchange_and_ends(self):
        terminal = Terminal(shlex.join(COMMAND))
        self.addCleanup(terminal.close)
        terminal.tmux("set-option", "-t", "fragmark", "remain-on-exit", "on")
        title = terminal.show("pane_title")
        for label, score in zip(LABELS, TYPICAL_SCORES):
            prompt = label.decode("ascii").rstrip("\n").rstrip(" ")
            self.assertTrue(wait_for(lambda: prompt in terminal.screen()), terminal.screen())
            terminal.press(score)
            terminal.press("Enter")
        # The pane is dead once the program has ended and the terminal is closed; its
        # status is the script case's to check, as tmux may not have reaped it yet.
        self.assertTrue(wait_for(lambda: terminal.show("pane_dead") == "1"), "the program did not end")
        # The whole pane, its history too: tmux may write a line of its own below the closing one.
        shown = terminal.tmux("capture-pane", "-p", "-S", "-", "-t", "fragmark").split("\n")
        expected = expected_screen()
        self.assertEqual(shown[:len(expected)], expected)
        self.assertEqual(terminal.show("pane_title"), title)


# The launcher given streams that are no terminal of its own, as a script or pipe
# gives them: the program alone, byte for byte, and its status.
class LauncherElsewhereTest(unittest.TestCase):
    def test_from_a_pipe_the_launcher_is_the_program(self):
        result = subprocess.run(["/bin/sh", str(root / "usr" / BINDIR / "fragmark-window")],
                                input=b"10\n20\n30\n", capture_output=True, timeout=30, check=False)
        self.assertEqual(result.stdout, TYPICAL_TRANSCRIPT)
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
