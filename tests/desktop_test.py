# SPDX-License-Identifier: MIT
"""The .deb's menu entry on desktops, under Xvfb: in each desktop's own terminal, launched
as that desktop's menu launches it, it opens a window titled Fragmark, where the exchange
is played; at the end the window stays, titled "Inactive Fragmark", with as much of the
exchange in view as the terminal has rows, and keys typed then show nothing, until the
window is closed or Ctrl+C is pressed, which ends every process that the launch started.
The launcher anywhere else (a shell in a terminal, a job-control shell, a file or a pipe
for a stream) is the program alone, its status included; the program itself, even as
the leader of a terminal's session, writes its exchange alone and ends at once."""

import concurrent.futures
import dataclasses
import fcntl
import os
import pathlib
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import uuid
import zlib

from harness import (COMMAND, LABELS, TYPICAL_SCORES, TYPICAL_TRANSCRIPT, expected_screen,
                     require, require_tool, temporary_folder_without_blanks, transcript)

# Where a run saves a picture of the held xterm window, for the player's page, and a
# folder for a picture of every terminal's held window.  Asked for one, the test
# must run: what it lacks then fails it instead of skipping.
SCREENSHOT = os.environ.get("FRAGMARK_SCREENSHOT")
SCREENSHOTS = os.environ.get("FRAGMARK_SCREENSHOTS")
NEEDED_FOR = "the screenshot that FRAGMARK_SCREENSHOT asks for" if SCREENSHOT else ""
XVFB = require_tool("Xvfb", NEEDED_FOR)
XDOTOOL = require_tool("xdotool", NEEDED_FOR)
XPROP = require_tool("xprop", NEEDED_FOR)
GIO = require_tool("gio", NEEDED_FOR)
require_tool("xterm", NEEDED_FOR)  # the terminal that gio is to pick
DPKG_DEB = require_tool("dpkg-deb", NEEDED_FOR)
SCRIPT = require_tool("script", NEEDED_FOR)
IMPORT = require_tool("import", NEEDED_FOR) if SCREENSHOT else None
# A window manager draws each window's frame and title, and gives the focus.
TWM = require_tool("twm", NEEDED_FOR)
DBUS_DAEMON = require_tool("dbus-daemon", NEEDED_FOR)
require_tool("tmux", NEEDED_FOR)
try:
    from Xlib import X, display
    from Xlib.protocol import event
except ImportError:
    require(False, f"python3-xlib, for {sys.executable},", NEEDED_FOR)

from terminal_test import Terminal, wait_for  # noqa: E402
from x_server import start_display  # noqa: E402

CPACK = os.environ["CPACK"]
BUILD_DIR = os.environ["FRAGMARK_BUILD_DIR"]
BINDIR = os.environ["FRAGMARK_INSTALL_BINDIR"]
DESKTOP_ENTRY = "usr/share/applications/org.example.fragmark.desktop"
TITLE = "Fragmark"
INACTIVE_TITLE = "Inactive " + TITLE


def titled(title: str) -> bytes:
    """What the launcher writes to set the window's title: for most terminals, then
    for Konsole's tab."""
    return f"\033]0;{title}\007\033]30;{title}\007".encode()


# What the launcher writes before and after the program, to its own terminal only:
# the title, the request for 80x25, and the title at the end.
OPENING = titled(TITLE) + b"\033[8;25;80t"
CLOSING = titled(INACTIVE_TITLE)
# What the launcher runs; each terminal adds the commands that it and its launch need,
# and nothing else is on PATH, so that no other terminal is picked.
LAUNCHER_TOOLS = ("sh", "cat", "stty")
# Every process that a launch starts inherits this variable, set to the launch's own mark.
MARK = "FRAGMARK_LAUNCH"
# A terminal's start on a busy machine may take long; this only bounds a failure.
START_SECONDS = 90
STEP_SECONDS = 30
CI = os.environ.get("CI") == "true"

work = None
root = None


def setUpModule():
    global work, root
    work = tempfile.TemporaryDirectory()
    root = installed_package(pathlib.Path(work.name))


def tearDownModule():
    work.cleanup()


def installed_package(folder: pathlib.Path) -> pathlib.Path:
    """The .deb that the build makes, unpacked under `folder`: its root."""
    subprocess.run([CPACK, "-G", "DEB", "-B", str(folder / "package"), "--config",
                    os.path.join(BUILD_DIR, "CPackConfig.cmake")], check=True, capture_output=True)
    (deb,) = (folder / "package").glob("*.deb")
    root = folder / "root"
    subprocess.run([DPKG_DEB, "--extract", str(deb), str(root)], check=True)
    return root


def exchange_as_shown(scores=TYPICAL_SCORES, exchange=TYPICAL_TRANSCRIPT) -> bytes:
    """The exchange as the terminal receives it: each label followed by the echo of its
    score, every line end CR LF."""
    shown = exchange
    for label, score in zip(LABELS, scores):
        shown = shown.replace(label, label + b"\0" + score.encode() + b"\n", 1)
    return shown.replace(b"\n", b"\r\n").replace(b"\0", b"")


def waited(condition, seconds: float) -> bool:
    """Whether `condition` came true within `seconds`."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class Desktop:
    """A headless X server of its own with a window manager and a D-Bus session, as a
    desktop has, and a home folder and a runtime folder for its session: one for each
    terminal, so that terminals can be played side by side."""

    def __init__(self, folder: pathlib.Path):
        self.home = folder / "home"
        self.runtime = folder / "runtime"
        self.home.mkdir()
        self.runtime.mkdir(mode=0o700)
        self.x_server, self.display = start_display(XVFB, "800x600")
        self.processes = [self.x_server]
        try:
            # Each window placed without a click, every text in the X server's one font.
            settings = folder / "twmrc"
            settings.write_text("RandomPlacement\nNoGrabServer\n" + "".join(
                f'{kind}Font "fixed"\n' for kind in ("Title", "Resize", "Menu", "Icon", "IconManager")),
                encoding="ascii")
            self.processes.append(subprocess.Popen([TWM, "-display", self.display, "-f", str(settings)],
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            # It manages the windows once it has asked for the root window's map requests.
            connection = display.Display(self.display)
            managed = waited(lambda: connection.screen().root.get_attributes().all_event_masks
                             & X.SubstructureRedirectMask, START_SECONDS)
            connection.close()
            assert managed, "the window manager did not start"
            # The session's bus, which gnome-terminal needs and others use; what it starts
            # belongs to the desktop, not to a launch, so it has no launch's mark.  It starts
            # gnome-terminal's server and dconf's in the session's own folders, not in the
            # caller's home.
            environment = {"PATH": os.environ.get("PATH", ""), "DISPLAY": self.display, "HOME": str(self.home),
                           "LANG": "C.UTF-8", "XDG_RUNTIME_DIR": str(self.runtime),
                           "XDG_DATA_DIRS": f"{root / 'usr/share'}:/usr/share"}
            bus = subprocess.Popen([DBUS_DAEMON, "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment)
            self.processes.append(bus)
            self.bus_address = bus.stdout.readline().decode("ascii").strip()
            assert self.bus_address, "the session's bus did not start"
        except BaseException:
            self.close()
            raise

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def gio_launch(entry: pathlib.Path) -> list[str]:
    # GLib's launch, which GNOME's, MATE's and Cinnamon's menus use: it picks the
    # first terminal that it knows on PATH.
    return [GIO, "launch", str(entry)]


def kioclient_exec(entry: pathlib.Path) -> list[str]:
    # KDE's launch, as Plasma's menu launches an entry, through KIO: Konsole by default.
    return ["kioclient5", "exec", str(entry)]


def exo_open(entry: pathlib.Path) -> list[str]:
    # What Xfce's menus (the panel's, Whisker's, the app finder) run for an entry with
    # Terminal=true: libxfce4ui spawns the preferred terminal with the entry's Exec.
    return ["exo-open", "--launch", "TerminalEmulator", "fragmark-window"]


def with_e(terminal: str):
    # The launch of libfm's (LXDE, Raspberry Pi OS) and libqtxdg's (LXQt) menus: the
    # desktop's terminal, with -e before the entry's Exec.
    return lambda entry: [terminal, "-e", "fragmark-window"]


def with_x(terminal: str):
    # libfm's launch of the terminals that take the command after -x, as terminator.
    return lambda entry: [terminal, "-x", "fragmark-window"]


@dataclasses.dataclass
class DesktopTerminal:
    """A desktop's own terminal: the commands it needs, how its desktop launches the
    menu entry, how its window shows the launcher's title, and the columns and rows
    that its window has at the end."""
    name: str
    tools: tuple
    launch: object
    window_title: str
    size: tuple
    # xterm's resources; its log is what it received, byte for byte.
    xterm_resources: str | None = None
    # Where a tool must come from under another name, as Debian's alternatives link it.
    linked: dict = dataclasses.field(default_factory=dict)
    # The title of the question that the terminal asks, whatever runs in it, before
    # its window closes; it is answered Yes.
    close_question: str | None = None
    # The desktop's settings in the home folder: each file's path in it, and its text.
    settings: dict = dataclasses.field(default_factory=dict)
    # Where the terminal asks before closing in its own window instead: the titles
    # that the window may have while it asks, and the key that answers Yes.
    question_in_window: tuple | None = None
    # What the terminal writes where it fails to start for a fault of its own, not the
    # launch's: it is then started again, once, as a player would.
    fails_to_start: str | None = None

    def title(self, title: str) -> str:
        return self.window_title.format(title)


TERMINALS = [
    # xterm lets a program set its size only where allowWindowOps is set; by default
    # it keeps its 80x24, and the banner is in its scrollback at the end.
    DesktopTerminal("xterm with its defaults", ("xterm",), gio_launch, "{}", (80, 24), xterm_resources=""),
    DesktopTerminal("xterm letting the program set its size", ("xterm",), gio_launch, "{}", (80, 25),
                    xterm_resources="XTerm*allowWindowOps: true\n"),
    DesktopTerminal("gnome-terminal", ("gnome-terminal",), gio_launch, "{}", (80, 25)),
    DesktopTerminal("lxterminal", ("lxterminal",), with_e("lxterminal"), "{}", (80, 24)),
    DesktopTerminal("konsole", ("konsole", "kioclient5"), kioclient_exec, "{} — Konsole", (80, 25)),
    # Debian's Xfce prefers x-terminal-emulator, which is linked to xfce4-terminal's
    # wrapper; Xfce's own default is xfce4-terminal itself.
    DesktopTerminal("xfce4-terminal", ("xfce4-terminal", "exo-open", "xfce4-mime-helper"), exo_open,
                    "Terminal - {}", (80, 25), linked={"x-terminal-emulator": "xfce4-terminal.wrapper"}),
    DesktopTerminal("xfce4-terminal as Xfce's preferred terminal", ("xfce4-terminal", "exo-open",
                    "xfce4-mime-helper"), exo_open, "Terminal - {}", (80, 25),
                    settings={".config/xfce4/helpers.rc": "TerminalEmulator=xfce4-terminal\n"}),
    # QTerminal asks before it closes, unless told not to ask again; it lets no program
    # set its size, so its window keeps QTerminal's own (None), whatever that is.
    DesktopTerminal("qterminal", ("qterminal",), with_e("qterminal"), "{}", None,
                    close_question="Exit QTerminal"),
    # Four more desktops' terminals, each launched as its desktop launches it, none of
    # which lets a program set its size.
    # Terminator 2.1.2 ends at its start where a process of the machine ends while it looks
    # for IBus's among them.
    DesktopTerminal("terminator", ("terminator",), with_x("terminator"), "{}", (80, 24),
                    fails_to_start="psutil.NoSuchProcess"),
    DesktopTerminal("terminator as x-terminal-emulator", ("terminator",), with_e("x-terminal-emulator"), "{}",
                    (80, 24), linked={"x-terminal-emulator": "terminator"}, fails_to_start="psutil.NoSuchProcess"),
    DesktopTerminal("tilix", ("tilix",), gio_launch, "Tilix: {}", (80, 24)),
    DesktopTerminal("tilix as x-terminal-emulator", ("tilix",), with_e("x-terminal-emulator"), "Tilix: {}",
                    (80, 24), linked={"x-terminal-emulator": "tilix.wrapper"}),
    DesktopTerminal("st", ("st",), with_e("st"), "{}", (80, 24)),
    # kitty asks in its own window, titled "kitty" while it asks, whatever runs in it
    # but a shell at its prompt; its window has 22 rows of 71 columns.
    DesktopTerminal("kitty", ("kitty",), with_e("kitty"), "{}", (71, 22), question_in_window=(("kitty", "Close OS window"), "y")),
]


def missing_tools(terminal: DesktopTerminal) -> list[str]:
    return [tool for tool in (*terminal.tools, *terminal.linked.values()) if shutil.which(tool) is None]


class Launch:
    """The menu entry launched on `desktop` by `terminal`'s own launch path."""

    def __init__(self, desktop: Desktop, terminal: DesktopTerminal, folder: pathlib.Path):
        self.desktop = desktop
        self.terminal = terminal
        self.folder = folder
        tools = folder / "tools"
        tools.mkdir()
        for tool in (*LAUNCHER_TOOLS, *terminal.tools):
            (tools / tool).symlink_to(shutil.which(tool))
        for name, tool in terminal.linked.items():
            (tools / name).symlink_to(shutil.which(tool))
        home = desktop.home
        for name, text in terminal.settings.items():
            (home / name).parent.mkdir(parents=True, exist_ok=True)
            (home / name).write_text(text, encoding="utf-8")
        self.log = folder / "terminal.log"
        mark = str(uuid.uuid4())
        self.mark = f"{MARK}={mark}".encode()
        self.environment = {
            "DISPLAY": desktop.display, "HOME": str(home), "LANG": "C.UTF-8",
            "PATH": f"{root / 'usr' / BINDIR}:{tools}",
            "XDG_DATA_DIRS": f"{root / 'usr/share'}:/usr/share", "XDG_RUNTIME_DIR": str(desktop.runtime),
            "DBUS_SESSION_BUS_ADDRESS": desktop.bus_address, MARK: mark,
        }
        if terminal.xterm_resources is not None:
            resources = folder / "resources"
            resources.write_text(f"XTerm*logging: true\nXTerm*logFile: {self.log}\n"
                                 + terminal.xterm_resources, encoding="ascii")
            self.environment["XENVIRONMENT"] = str(resources)
        self.output = open(folder / "launch.log", "wb")
        self.launcher = subprocess.Popen(terminal.launch(root / DESKTOP_ENTRY), env=self.environment,
                                         stdin=subprocess.DEVNULL, stdout=self.output, stderr=self.output,
                                         cwd=home)
        self.window = None

    def find_window(self) -> bool:
        found = subprocess.run([XDOTOOL, "search", "--name", TITLE], capture_output=True, text=True,
                               check=False, env=self.environment).stdout.split()
        for window in found:
            if self.title(window) == self.terminal.title(TITLE):
                self.window = window
                return True
        return False

    def title(self, window=None) -> str | None:
        """The window's title, as the window manager reads it: _NET_WM_NAME, else
        WM_NAME; None once the window is gone."""
        for name in ("_NET_WM_NAME", "WM_NAME"):
            result = subprocess.run([XPROP, "-id", window or self.window, "-notype", name], capture_output=True,
                                    text=True, check=False, env=self.environment)
            if result.returncode != 0:
                return None
            if " = " in result.stdout:
                return result.stdout.partition(" = ")[2].strip().strip('"')
        return ""

    def received(self) -> bytes:
        """What xterm has received so far, from its log."""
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

    def xdotool(self, *arguments: str):
        subprocess.run([XDOTOOL, *arguments], check=True, timeout=STEP_SECONDS, env=self.environment)

    def type(self, *keys: str):
        """Types each of `keys`: xdotool's key names in <>, else literal text."""
        self.xdotool("windowfocus", "--sync", self.window)
        for key in keys:
            if key.startswith("<"):
                self.xdotool("key", key.strip("<>"))
            else:
                self.xdotool("type", "--delay", "20", key)

    def close_window(self):
        """Asks the terminal to close as a window manager's close button does."""
        connection = display.Display(self.desktop.display)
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
        if self.terminal.close_question:
            questions = []

            def asked() -> bool:
                questions[:] = self.windows_named(self.terminal.close_question)
                return bool(questions)

            check(waited(asked, STEP_SECONDS), f"no question {self.terminal.close_question!r}")
            # Yes is the question's default button.
            self.xdotool("windowfocus", "--sync", questions[0])
            self.xdotool("key", "Return")
        if self.terminal.question_in_window:
            # The window's title while it asks: kitty 0.26 gives its own name, later
            # versions the question's words.
            asking, yes = self.terminal.question_in_window
            check(waited(lambda: self.title() in asking, STEP_SECONDS), f"no question in the window: {self.title()!r}")
            self.type(yes)

    def windows_named(self, title: str) -> list[str]:
        return subprocess.run([XDOTOOL, "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                              text=True, check=False, env=self.environment).stdout.split()

    def press_ctrl_c(self):
        self.type("<ctrl+c>")

    def screenshot(self, path: str):
        """The window and its frame, as a PNG."""
        connection = display.Display(self.desktop.display)
        try:
            window = connection.create_resource_object("window", int(self.window))
            # twm's frame is the child of the root window that holds the terminal's.
            while window.query_tree().parent.id != connection.screen().root.id:
                window = window.query_tree().parent
            # Read from the root window, whose depth every window's pixels are shown in.
            geometry = window.get_geometry()
            screen = connection.screen()
            width = min(geometry.width + 2 * geometry.border_width, screen.width_in_pixels - geometry.x)
            height = min(geometry.height + 2 * geometry.border_width, screen.height_in_pixels - geometry.y)
            image = screen.root.get_image(geometry.x, geometry.y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        finally:
            connection.close()
        write_png(path, width, height, image)

    def end_what_is_left(self):
        for process in self.processes():
            try:
                os.kill(process, 9)
            except OSError:
                pass
        if self.launcher.poll() is None:
            self.launcher.kill()
        self.launcher.wait()
        self.output.close()


def write_png(path: str, width: int, height: int, pixels: bytes):
    """Pixels of 32 bits, blue first, as an RGB PNG."""
    rows = bytearray()
    for y in range(height):
        row = pixels[y * width * 4:(y + 1) * width * 4]
        rows.append(0)
        for x in range(width):
            rows += row[x * 4:x * 4 + 3][::-1]

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    pathlib.Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                                   + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


def reading_the_terminal(process: int) -> bool:
    """Whether `process` waits in read(2) or readv(2) on its standard input."""
    try:
        return pathlib.Path(f"/proc/{process}/syscall").read_text(encoding="ascii").split()[:2] in (
            ["0", "0x0"], ["19", "0x0"])
    except OSError:
        return False


def io_count(process: int, name: str) -> int:
    """A counter of /proc/PID/io: rchar, wchar."""
    try:
        for line in pathlib.Path(f"/proc/{process}/io").read_text(encoding="ascii").split("\n"):
            if line.startswith(name + ":"):
                return int(line.split()[1])
    except OSError:
        return -1
    raise AssertionError(f"no {name} for process {process}")


def bytes_read(process: int) -> int:
    return io_count(process, "rchar")


def window_size(process: int) -> tuple[int, int]:
    """The columns and rows of the terminal on `process`'s standard input."""
    with open(f"/proc/{process}/fd/0", "rb") as terminal:
        rows, columns, _, _ = struct.unpack("HHHH", fcntl.ioctl(terminal, termios.TIOCGWINSZ, bytes(8)))
    return columns, rows


def terminal_modes(process: int) -> int:
    """The local modes of the terminal on `process`'s standard input."""
    with open(f"/proc/{process}/fd/0", "rb") as terminal:
        return termios.tcgetattr(terminal)[3]


# How the held window is closed: as the window manager's close button closes it, or
# by Ctrl+C.
CLOSINGS = [("closed by its close button", Launch.close_window), ("closed by Ctrl+C", Launch.press_ctrl_c)]


class Failed(Exception):
    """A check of a terminal's session that failed, with what it found."""


def check(found: bool, message):
    if not found:
        raise Failed(message() if callable(message) else message)


def play_in(terminal: DesktopTerminal, close):
    """Launches the menu entry in `terminal` on a desktop of its own, plays the typical
    session, checks the held window and closes it with `close`; raises Failed."""
    # Xfce's helper splits its "%B -x %s" at blanks, %B the terminal found on the launch's
    # PATH: the launch's tools are in a folder without one.
    with temporary_folder_without_blanks() as folder_name:
        folder = pathlib.Path(folder_name)
        desktop = Desktop(folder)
        try:
            launch = launched(desktop, terminal, folder)
            try:
                play_and_close(launch, close)
            finally:
                launch.end_what_is_left()
        finally:
            desktop.close()


def launched(desktop: Desktop, terminal: DesktopTerminal, folder: pathlib.Path) -> Launch:
    """The menu entry launched in `terminal`, and launched again where the terminal ended
    before it showed a window, as its `fails_to_start` says."""
    launch = Launch(desktop, terminal, folder)
    if terminal.fails_to_start is None:
        return launch
    waited(lambda: launch.find_window() or launch.launcher.poll() is not None, START_SECONDS)
    if launch.window is not None or terminal.fails_to_start not in (folder / "launch.log").read_text(errors="replace"):
        return launch
    launch.end_what_is_left()
    again = folder / "again"
    again.mkdir()
    return Launch(desktop, terminal, again)


def play_and_close(launch: Launch, close):
    terminal = launch.terminal
    check(waited(launch.find_window, START_SECONDS),
          lambda: f"no window titled {terminal.title(TITLE)!r}: "
                  + (launch.folder / "launch.log").read_text(errors="replace"))
    # The program writes each label and waits for the score, which is typed then.
    check(waited(lambda: launch.named("fragmark") is not None, STEP_SECONDS), "the program did not start")
    program = launch.named("fragmark")
    # What it has read and written so far: the label, and the score typed before it (a
    # sanitizer's own writes may come on top).
    consumed = 0
    for label, score in zip(LABELS, TYPICAL_SCORES):
        written = len(TYPICAL_TRANSCRIPT[:TYPICAL_TRANSCRIPT.index(label) + len(label)])
        check(waited(lambda: io_count(program, "wchar") >= written and io_count(program, "rchar") >= consumed
                     and reading_the_terminal(program), STEP_SECONDS), f"the program did not wait after {label!r}")
        consumed = io_count(program, "rchar") + len(score) + 1
        launch.type(score, "<Return>")
    check(waited(lambda: launch.title() == terminal.title(INACTIVE_TITLE), STEP_SECONDS),
          lambda: f"the title at the end: {launch.title()!r}")
    # The launcher sets the terminal's modes, then holds the window.
    check(waited(lambda: launch.named("cat") is not None, STEP_SECONDS), "nothing holds the window")
    holder = launch.named("cat")
    check(waited(lambda: reading_the_terminal(holder), STEP_SECONDS), "the hold reads no keys")
    size = window_size(holder)
    if terminal.size is None:
        # Where the launcher cannot set the size, the end of the game stays in view:
        # from the first label on, each line as many rows as it wraps to.
        screen = expected_screen()
        end = screen[screen.index(LABELS[0].decode().rstrip()):]
        rows = sum(max(1, -(-len(line) // size[0])) for line in end)
        check(size[1] >= rows, f"the window is {size}: the end of the game takes {rows} rows")
    else:
        check(size == terminal.size, f"the window is {size}, not {terminal.size}")
    if terminal.xterm_resources is not None:
        check(launch.received() == OPENING + exchange_as_shown() + CLOSING,
              lambda: f"xterm received {launch.received()!r}")
    if SCREENSHOTS:
        launch.screenshot(os.path.join(SCREENSHOTS, terminal.name.replace(" ", "-") + ".png"))
    if SCREENSHOT and terminal.name == TERMINALS[1].name and close == CLOSINGS[0][1]:
        subprocess.run([IMPORT, "-frame", "-window", launch.window, SCREENSHOT], check=True,
                       timeout=STEP_SECONDS, env=launch.environment)
    assert_keys_show_nothing(launch, holder)
    close(launch)
    check(waited(lambda: not launch.processes(), STEP_SECONDS),
          lambda: f"processes left: {launch.described(launch.processes())}")
    check(waited(lambda: launch.title() is None, STEP_SECONDS), "the window is still there")


def assert_keys_show_nothing(launch: Launch, holder: int):
    """Types keys into the held window and waits until they have been read: the
    terminal echoes nothing, nor reads lines; where it is xterm, a mark written to the
    terminal then is all that it received."""
    modes = terminal_modes(holder)
    check(not modes & (termios.ECHO | termios.ICANON), "the terminal echoes keys, or reads lines")
    before = (launch.received(), bytes_read(holder))
    keys = "abc 12"
    launch.type(keys, "<Return>", "<ctrl+d>", "<BackSpace>")
    # Return comes as a line end, Ctrl+D and Backspace as one byte each.
    check(waited(lambda: bytes_read(holder) >= before[1] + len(keys) + 3, STEP_SECONDS),
          "the keys were not read")
    check(launch.named("cat") == holder, "the hold ended on a key")
    if launch.terminal.xterm_resources is not None:
        mark = b"\033[m"
        with open(f"/proc/{holder}/fd/0", "wb", buffering=0) as terminal:
            terminal.write(mark)
        check(waited(lambda: launch.received().endswith(mark), STEP_SECONDS), "the mark did not arrive")
        check(launch.received() == before[0] + mark, lambda: f"echoed: {launch.received()[len(before[0]):]!r}")


class DesktopTest(unittest.TestCase):
    maxDiff = None

    def test_each_terminal_holds_the_window_at_the_end_until_closed(self):
        cases = []
        for terminal in TERMINALS:
            missing = missing_tools(terminal)
            for name, close in CLOSINGS:
                cases.append((terminal, name, close, missing))
        # Each case on a desktop of its own, side by side: every wait is for a state.
        workers = max(2, min(len(cases), len(os.sched_getaffinity(0))))
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            results = {(terminal.name, name): pool.submit(play_in, terminal, close)
                       for terminal, name, close, missing in cases if not missing}
            for terminal, name, close, missing in cases:
                with self.subTest(f"{terminal.name}, {name}"):
                    if missing:
                        require_here(missing)
                        continue
                    try:
                        results[(terminal.name, name)].result()
                    except Failed as failure:
                        self.fail(str(failure))

    def test_closing_the_window_during_the_game_ends_it(self):
        with temporary_folder_without_blanks() as folder_name:
            folder = pathlib.Path(folder_name)
            desktop = Desktop(folder)
            self.addCleanup(desktop.close)
            launch = Launch(desktop, TERMINALS[1], folder)
            self.addCleanup(launch.end_what_is_left)
            self.assertTrue(waited(launch.find_window, START_SECONDS), "no window titled Fragmark was shown")
            second = LABELS[1].replace(b"\n", b"\r\n")
            self.assertTrue(waited(lambda: launch.received().endswith(LABELS[0].replace(b"\n", b"\r\n")),
                                   STEP_SECONDS))
            launch.type(TYPICAL_SCORES[0], "<Return>")
            self.assertTrue(waited(lambda: launch.received().endswith(second), STEP_SECONDS))
            launch.close_window()
            self.assertTrue(waited(lambda: not launch.processes(), STEP_SECONDS),
                            f"processes left: {launch.described(launch.processes())}")
            self.assertTrue(waited(lambda: launch.title() is None, STEP_SECONDS), "the window is still there")


def require_here(missing: list[str]):
    """A terminal that is not installed: its row is skipped, except on CI."""
    if CI:
        raise AssertionError(f"{', '.join(missing)} is required on CI but was not found")
    raise unittest.SkipTest(f"{', '.join(missing)} is not installed")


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


# What stands in for the program where a run fails: it reports a read error and ends.
FAILING_PROGRAM = "#!/bin/sh\necho 'fragmark: read error: Input/output error' >&2\nexit 1\n"
FAILED_RUN = b"fragmark: read error: Input/output error\r\n"
# A launcher's name that holds ") ", as the command's name in /proc/PID/stat then does.
NAME_WITH_PARENTHESIS = "fragmark) a b c"


def launcher_beside(folder: pathlib.Path, name="fragmark-window", program=None) -> pathlib.Path:
    """A copy of the package's launcher named `name` in `folder`, beside the package's
    program or, given its text, a program of its own."""
    launcher = folder / name
    shutil.copy(root / "usr" / BINDIR / "fragmark-window", launcher)
    if program is None:
        (folder / "fragmark").symlink_to(root / "usr" / BINDIR / "fragmark")
    else:
        (folder / "fragmark").write_text(program, encoding="ascii")
        (folder / "fragmark").chmod(0o755)
    return launcher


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

    def leader(self) -> int | None:
        """The process that leads the terminal's session: script's child."""
        for entry in pathlib.Path("/proc").iterdir():
            try:
                if entry.name.isdigit() and (entry / "stat").read_text().rpartition(") ")[2].split()[1] \
                        == str(self.process.pid):
                    return int(entry.name)
            except (OSError, IndexError):
                pass
        return None

    def in_session(self, name: str) -> int | None:
        """A process of the terminal's session named `name`."""
        leader = self.leader()
        for entry in pathlib.Path("/proc").iterdir():
            try:
                fields = (entry / "stat").read_text().rpartition(") ")[2].split()
                if entry.name.isdigit() and leader and fields[3] == str(leader) \
                        and (entry / "comm").read_text().strip() == name:
                    return int(entry.name)
            except (OSError, IndexError):
                pass
        return None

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


# The launcher run by a shell command in a terminal of its own (L is the launcher's
# path), the typical scores typed once each label is shown (AT_LABELS), at once, where
# the labels go elsewhere (AT_ONCE), not at all (None), or Ctrl+C pressed at the first
# label (INTERRUPTED); what the terminal shows then,
# and whether the window is held; what the program's standard output gets where it is
# a file.
AT_LABELS, AT_ONCE, INTERRUPTED = "at the labels", "at once", "interrupted"
UP_TO_THE_FIRST_LABEL = exchange_as_shown()[:exchange_as_shown().index(b"first : \r\n") + len(b"first : \r\n")]
IN_A_TERMINAL = [
    ("as the terminal's own command", {}, 'exec "$L"', AT_LABELS,
     OPENING + exchange_as_shown() + CLOSING, True, None),
    ("named with a ') '", {"name": NAME_WITH_PARENTHESIS}, 'exec "$L"', AT_LABELS,
     OPENING + exchange_as_shown() + CLOSING, True, None),
    # Ctrl+C during the game closes the window as at the end: the terminal echoes it.
    ("Ctrl+C during the game", {}, 'exec "$L"', INTERRUPTED, OPENING + UP_TO_THE_FIRST_LABEL + b"^C", False,
     None),
    # A run that fails is held too, so that its message can be read.
    ("after a run that fails", {"program": FAILING_PROGRAM}, 'exec "$L"', None,
     OPENING + FAILED_RUN + CLOSING, True, None),
    # The terminal is its own, but a stream is not the terminal's.
    ("its output to a file", {}, 'exec "$L" >output', AT_ONCE, b"10\r\n20\r\n30\r\n", False,
     TYPICAL_TRANSCRIPT),
    ("its input from /dev/null", {}, 'exec "$L" </dev/null', None, transcript(0).replace(b"\n", b"\r\n"),
     False, None),
    # The terminal's session is a shell's: a plain one, or one with job control, which
    # gives each command a process group of its own.
    ("from a shell in the terminal", {}, '"$L"; echo "status $?"', AT_LABELS, exchange_as_shown() + b"status 0\r\n",
     False, None),
    ("from a job-control shell", {}, 'exec bash -c \'set -m; "$0"; echo "status $?"\' "$L"', AT_LABELS,
     exchange_as_shown() + b"status 0\r\n", False, None),
]


class LauncherInATerminalTest(unittest.TestCase):
    maxDiff = None

    def test_launcher_in_a_terminal(self):
        for name, fixture, command, typed, shown, held, file in IN_A_TERMINAL:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder_name:
                folder = pathlib.Path(folder_name)
                launcher = launcher_beside(folder, **fixture)
                terminal = ScriptedTerminal(f"L={shlex.quote(str(launcher))}; {command}", folder)
                try:
                    self.play(terminal, typed)
                    if held:
                        self.assert_held(terminal, shown)
                    else:
                        self.assertTrue(waited(lambda: terminal.ended() is not None, STEP_SECONDS),
                                        f"it held the terminal: {terminal.received()!r}")
                    self.assertEqual(terminal.received(), shown)
                    self.assertEqual(terminal.ended(), 0)
                    if file is not None:
                        self.assertEqual((folder / "output").read_bytes(), file)
                finally:
                    terminal.close()

    def play(self, terminal: ScriptedTerminal, typed):
        if typed == AT_ONCE:
            terminal.type(b"10\n20\n30\n")
        if typed not in (AT_LABELS, INTERRUPTED):
            return
        for label, score in zip(LABELS, TYPICAL_SCORES):
            prompt = label.replace(b"\n", b"\r\n")
            self.assertTrue(waited(lambda: terminal.received().endswith(prompt), STEP_SECONDS),
                            f"no label {prompt!r} at the end of {terminal.received()!r}")
            if typed == INTERRUPTED:
                terminal.type(b"\x03")
                return
            terminal.type(score.encode() + b"\n")

    def assert_held(self, terminal: ScriptedTerminal, shown: bytes):
        """The window held, keys read and not echoed, until Ctrl+C ends it with status 0."""
        self.assertTrue(waited(lambda: terminal.received() == shown, STEP_SECONDS), terminal.received())
        self.assertTrue(waited(lambda: terminal.in_session("cat") is not None, STEP_SECONDS),
                        "nothing holds the window")
        holder = terminal.in_session("cat")
        self.assertTrue(waited(lambda: reading_the_terminal(holder), STEP_SECONDS), "the hold reads no keys")
        before = bytes_read(holder)
        terminal.type(b"abc\n")
        self.assertTrue(waited(lambda: bytes_read(holder) >= before + 4, STEP_SECONDS), "the keys were not read")
        self.assertIsNone(terminal.ended(), "the hold ended on a key")
        terminal.type(b"\x03")
        self.assertTrue(waited(lambda: terminal.ended() is not None, STEP_SECONDS), "Ctrl+C did not end the hold")


# The launcher given streams that are no terminal of its own, as a script or pipe
# gives them: the program alone, byte for byte, and its status.
class LauncherElsewhereTest(unittest.TestCase):
    maxDiff = None

    def test_from_a_pipe_the_launcher_is_the_program(self):
        # (case, where standard output goes, what it gets, the error stream, the status)
        cases = [
            ("a pipe", subprocess.PIPE, TYPICAL_TRANSCRIPT, b"", 0),
            ("a full disk", "/dev/full", None, b"fragmark: write error: No space left on device\n", 1),
        ]
        for name, output, written, errors, status in cases:
            with self.subTest(name), open(output, "wb") if output != subprocess.PIPE else open(os.devnull) as sink:
                result = subprocess.run(["/bin/sh", str(root / "usr" / BINDIR / "fragmark-window")],
                                        input=b"10\n20\n30\n", stdout=subprocess.PIPE if written is not None
                                        else sink, stderr=subprocess.PIPE, timeout=30, check=False)
                if written is not None:
                    self.assertEqual(result.stdout, written)
                self.assertEqual(result.stderr, errors)
                self.assertEqual(result.returncode, status)


if __name__ == "__main__":
    unittest.main()
