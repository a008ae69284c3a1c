# SPDX-License-Identifier: MIT
"""Desktops under Xvfb for the package's menu entry: the .deb unpacked, an X server with a
window manager and a D-Bus session, each desktop's terminal and how its menu launches the
entry, and the launch itself, its window, its keys and every process that it started."""

import dataclasses
import os
import pathlib
import shutil
import subprocess
import uuid

from harness import require_module, require_tool
from started_processes import end_all
from waiting import wait_for
from x_server import start_display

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
# A window manager draws each window's frame and title, and gives the focus.
TWM = require_tool("twm", NEEDED_FOR)
DBUS_DAEMON = require_tool("dbus-daemon", NEEDED_FOR)
require_module("Xlib.display", "python3-xlib", NEEDED_FOR)
require_module("psutil", "python3-psutil", NEEDED_FOR)
if SCREENSHOT or SCREENSHOTS:
    require_module("PIL.ImageGrab", "python3-pil", NEEDED_FOR or "the screenshots that FRAGMARK_SCREENSHOTS asks for")
    import screenshots  # noqa: E402
import processes  # noqa: E402
from Xlib import X, display  # noqa: E402
from Xlib.protocol import event  # noqa: E402

CPACK = os.environ["CPACK"]
BUILD_DIR = os.environ["FRAGMARK_BUILD_DIR"]
BINDIR = os.environ["FRAGMARK_INSTALL_BINDIR"]
DESKTOP_ENTRY = "usr/share/applications/org.example.fragmark.desktop"
TITLE = "Fragmark"
INACTIVE_TITLE = "Inactive " + TITLE
# What the launcher runs; each terminal adds the commands that it and its launch need,
# and nothing else is on PATH, so that no other terminal is picked.
LAUNCHER_TOOLS = ("sh", "cat", "stty")
# Every process that a launch starts inherits this variable, set to the launch's own mark.
MARK = "FRAGMARK_LAUNCH"
# A terminal's start on a busy machine may take long; this only bounds a failure.
START_SECONDS = 90
STEP_SECONDS = 30


def installed_package(folder: pathlib.Path) -> pathlib.Path:
    """The .deb that the build makes, unpacked under `folder`: its root."""
    subprocess.run([CPACK, "-G", "DEB", "-B", str(folder / "package"), "--config",
                    os.path.join(BUILD_DIR, "CPackConfig.cmake")], check=True, capture_output=True)
    (deb,) = (folder / "package").glob("*.deb")
    root = folder / "root"
    subprocess.run([DPKG_DEB, "--extract", str(deb), str(root)], check=True)
    return root


class Desktop:
    """A headless X server of its own with a window manager and a D-Bus session, as a
    desktop has, and a home folder and a runtime folder for its session: one for each
    terminal, so that terminals can be played side by side."""

    def __init__(self, folder: pathlib.Path, root: pathlib.Path):
        self.root = root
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
            managed = wait_for(lambda: connection.screen().root.get_attributes().all_event_masks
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
        end_all(self.processes, 30)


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
        root = desktop.root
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

    def processes(self) -> list:
        """The processes that the launch started and that are still there."""
        return processes.marked(self.mark)

    def described(self) -> list[str]:
        """Each of those processes' id and command line, for a message."""
        return processes.described(self.processes())

    def named(self, name: str):
        """The launch's process named `name`, if it has one."""
        return processes.named(self.processes(), name)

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

            if not wait_for(asked, STEP_SECONDS):
                raise AssertionError(f"no question {self.terminal.close_question!r}")
            # Yes is the question's default button.
            self.xdotool("windowfocus", "--sync", questions[0])
            self.xdotool("key", "Return")
        if self.terminal.question_in_window:
            # The window's title while it asks: kitty 0.26 gives its own name, later
            # versions the question's words.
            asking, yes = self.terminal.question_in_window
            if not wait_for(lambda: self.title() in asking, STEP_SECONDS):
                raise AssertionError(f"no question in the window: {self.title()!r}")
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
            screenshots.save_window(path, connection, connection.create_resource_object("window", int(self.window)),
                                    with_frame=True)
        finally:
            connection.close()

    def end_what_is_left(self):
        processes.kill(self.processes())
        if self.launcher.poll() is None:
            self.launcher.kill()
        self.launcher.wait()
        self.output.close()


def launcher_beside(root: pathlib.Path, folder: pathlib.Path, name="fragmark-window", program=None) -> pathlib.Path:
    """A copy of the launcher of the package unpacked at `root`, named `name` in `folder`,
    beside the package's program or, given its text, a program of its own."""
    launcher = folder / name
    shutil.copy(root / "usr" / BINDIR / "fragmark-window", launcher)
    if program is None:
        (folder / "fragmark").symlink_to(root / "usr" / BINDIR / "fragmark")
    else:
        (folder / "fragmark").write_text(program, encoding="ascii")
        (folder / "fragmark").chmod(0o755)
    return launcher
