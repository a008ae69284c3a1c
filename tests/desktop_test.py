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
import os
import pathlib
import shlex
import subprocess
import tempfile
import termios
import unittest

import psutil

from harness import (COMMAND, LABELS, TYPICAL_INPUT, TYPICAL_SCORES, TYPICAL_TRANSCRIPT, expected_screen,
                     require_tool, temporary_folder_without_blanks, transcript)
from desktop import (BINDIR, INACTIVE_TITLE, NEEDED_FOR, SCREENSHOT, SCREENSHOTS, START_SECONDS, STEP_SECONDS, TERMINALS,
                     TITLE, Desktop, DesktopTerminal, Launch, installed_package, launcher_beside, missing_tools)
from processes import bytes_read, bytes_written, reading_the_terminal, terminal_modes, window_size

# Required here, before the modules that would otherwise skip without them.
SCRIPT = require_tool("script", NEEDED_FOR)
require_tool("tmux", NEEDED_FOR)
from scripted_terminal import ScriptedTerminal  # noqa: E402
from terminal import TYPICAL_STEPS, Terminal  # noqa: E402
from waiting import wait_for  # noqa: E402

CI = os.environ.get("CI") == "true"


def titled(title: str) -> bytes:
    """What the launcher writes to set the window's title: for most terminals, then
    for Konsole's tab."""
    return f"\033]0;{title}\007\033]30;{title}\007".encode()


# What the launcher writes before and after the program, to its own terminal only:
# the title, the request for 80x25, and the title at the end.
OPENING = titled(TITLE) + b"\033[8;25;80t"
CLOSING = titled(INACTIVE_TITLE)

work = None
root = None


def setUpModule():
    global work, root
    work = tempfile.TemporaryDirectory()
    root = installed_package(pathlib.Path(work.name))


def tearDownModule():
    work.cleanup()


def exchange_as_shown(scores=TYPICAL_SCORES, exchange=TYPICAL_TRANSCRIPT) -> bytes:
    """The exchange as the terminal receives it: each label followed by the echo of its
    score, every line end CR LF."""
    shown = exchange
    for label, score in zip(LABELS, scores):
        shown = shown.replace(label, label + b"\0" + score.encode() + b"\n", 1)
    return shown.replace(b"\n", b"\r\n").replace(b"\0", b"")


# How the held window is closed: as the window manager's close button closes it, or
# by Ctrl+C.
CLOSINGS = [("closed by its close button", Launch.close_window), ("closed by Ctrl+C", Launch.press_ctrl_c)]


def check(found, message):
    """A check of a terminal's session, which runs in a thread of its own: `message` may be
    a function, called only where the check fails."""
    if not found:
        raise AssertionError(message() if callable(message) else message)


def play_in(terminal: DesktopTerminal, close):
    """Launches the menu entry in `terminal` on a desktop of its own, plays the typical
    session, checks the held window and closes it with `close`."""
    # Xfce's helper splits its "%B -x %s" at blanks, %B the terminal found on the launch's
    # PATH: the launch's tools are in a folder without one.
    with temporary_folder_without_blanks() as folder_name:
        folder = pathlib.Path(folder_name)
        desktop = Desktop(folder, root)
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
    wait_for(lambda: launch.find_window() or launch.launcher.poll() is not None, START_SECONDS)
    if launch.window is not None or terminal.fails_to_start not in (folder / "launch.log").read_text(errors="replace"):
        return launch
    launch.end_what_is_left()
    again = folder / "again"
    again.mkdir()
    return Launch(desktop, terminal, again)


def play_and_close(launch: Launch, close):
    terminal = launch.terminal
    check(wait_for(launch.find_window, START_SECONDS),
          lambda: f"no window titled {terminal.title(TITLE)!r}: "
                  + (launch.folder / "launch.log").read_text(errors="replace"))
    # The program writes each label and waits for the score, which is typed then.
    program = wait_for(lambda: launch.named("fragmark"), STEP_SECONDS)
    check(program, "the program did not start")
    # What it has read and written so far: the label, and the score typed before it (a
    # sanitizer's own writes may come on top).
    consumed = 0
    for label, score in zip(LABELS, TYPICAL_SCORES):
        written = len(TYPICAL_TRANSCRIPT[:TYPICAL_TRANSCRIPT.index(label) + len(label)])
        check(wait_for(lambda: bytes_written(program) >= written and bytes_read(program) >= consumed
                       and reading_the_terminal(program), STEP_SECONDS), f"the program did not wait after {label!r}")
        consumed = bytes_read(program) + len(score) + 1
        launch.type(score, "<Return>")
    check(wait_for(lambda: launch.title() == terminal.title(INACTIVE_TITLE), STEP_SECONDS),
          lambda: f"the title at the end: {launch.title()!r}")
    # The launcher sets the terminal's modes, then holds the window.
    holder = wait_for(lambda: launch.named("cat"), STEP_SECONDS)
    check(holder, "nothing holds the window")
    check(wait_for(lambda: reading_the_terminal(holder), STEP_SECONDS), "the hold reads no keys")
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
        launch.screenshot(SCREENSHOT)
    assert_keys_show_nothing(launch, holder)
    close(launch)
    check(wait_for(lambda: not launch.processes(), STEP_SECONDS),
          lambda: f"processes left: {launch.described()}")
    check(wait_for(lambda: launch.title() is None, STEP_SECONDS), "the window is still there")


def assert_keys_show_nothing(launch: Launch, holder: psutil.Process):
    """Types keys into the held window and waits until they have been read: the
    terminal echoes nothing, nor reads lines; where it is xterm, a mark written to the
    terminal then is all that it received."""
    modes = terminal_modes(holder)
    check(not modes & (termios.ECHO | termios.ICANON), "the terminal echoes keys, or reads lines")
    before = (launch.received(), bytes_read(holder))
    keys = "abc 12"
    launch.type(keys, "<Return>", "<ctrl+d>", "<BackSpace>")
    # Return comes as a line end, Ctrl+D and Backspace as one byte each.
    check(wait_for(lambda: bytes_read(holder) >= before[1] + len(keys) + 3, STEP_SECONDS),
          "the keys were not read")
    check(launch.named("cat") == holder, "the hold ended on a key")
    if launch.terminal.xterm_resources is not None:
        mark = b"\033[m"
        with open(f"/proc/{holder.pid}/fd/0", "wb", buffering=0) as terminal:
            terminal.write(mark)
        check(wait_for(lambda: launch.received().endswith(mark), STEP_SECONDS), "the mark did not arrive")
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
                    results[(terminal.name, name)].result()

    def test_closing_the_window_during_the_game_ends_it(self):
        with temporary_folder_without_blanks() as folder_name:
            folder = pathlib.Path(folder_name)
            desktop = Desktop(folder, root)
            self.addCleanup(desktop.close)
            launch = Launch(desktop, TERMINALS[1], folder)
            self.addCleanup(launch.end_what_is_left)
            self.assertTrue(wait_for(launch.find_window, START_SECONDS), "no window titled Fragmark was shown")
            second = LABELS[1].replace(b"\n", b"\r\n")
            self.assertTrue(wait_for(lambda: launch.received().endswith(LABELS[0].replace(b"\n", b"\r\n")),
                                     STEP_SECONDS))
            launch.type(TYPICAL_SCORES[0], "<Return>")
            self.assertTrue(wait_for(lambda: launch.received().endswith(second), STEP_SECONDS))
            launch.close_window()
            self.assertTrue(wait_for(lambda: not launch.processes(), STEP_SECONDS),
                            f"processes left: {launch.described()}")
            self.assertTrue(wait_for(lambda: launch.title() is None, STEP_SECONDS), "the window is still there")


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
                                input=TYPICAL_INPUT, capture_output=True, timeout=30, check=False)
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
        terminal.play(TYPICAL_STEPS)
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
                launcher = launcher_beside(root, folder, **fixture)
                terminal = ScriptedTerminal(f"L={shlex.quote(str(launcher))}; {command}", folder)
                try:
                    self.play(terminal, typed)
                    if held:
                        self.assert_held(terminal, shown)
                    else:
                        self.assertTrue(wait_for(lambda: terminal.ended() is not None, STEP_SECONDS),
                                        f"it held the terminal: {terminal.received()!r}")
                    self.assertEqual(terminal.received(), shown)
                    self.assertEqual(terminal.ended(), 0)
                    if file is not None:
                        self.assertEqual((folder / "output").read_bytes(), file)
                finally:
                    terminal.close()

    def play(self, terminal: ScriptedTerminal, typed):
        if typed == AT_ONCE:
            terminal.type(TYPICAL_INPUT)
        if typed not in (AT_LABELS, INTERRUPTED):
            return
        for label, score in zip(LABELS, TYPICAL_SCORES):
            prompt = label.replace(b"\n", b"\r\n")
            self.assertTrue(wait_for(lambda: terminal.received().endswith(prompt), STEP_SECONDS),
                            f"no label {prompt!r} at the end of {terminal.received()!r}")
            if typed == INTERRUPTED:
                terminal.type(b"\x03")
                return
            terminal.type(score.encode() + b"\n")

    def assert_held(self, terminal: ScriptedTerminal, shown: bytes):
        """The window held, keys read and not echoed, until Ctrl+C ends it with status 0."""
        self.assertTrue(wait_for(lambda: terminal.received() == shown, STEP_SECONDS), terminal.received())
        holder = wait_for(lambda: terminal.in_session("cat"), STEP_SECONDS)
        self.assertTrue(holder, "nothing holds the window")
        self.assertTrue(wait_for(lambda: reading_the_terminal(holder), STEP_SECONDS), "the hold reads no keys")
        before = bytes_read(holder)
        terminal.type(b"abc\n")
        self.assertTrue(wait_for(lambda: bytes_read(holder) >= before + 4, STEP_SECONDS), "the keys were not read")
        self.assertIsNone(terminal.ended(), "the hold ended on a key")
        terminal.type(b"\x03")
        self.assertTrue(wait_for(lambda: terminal.ended() is not None, STEP_SECONDS), "Ctrl+C did not end the hold")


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
                                        input=TYPICAL_INPUT, stdout=subprocess.PIPE if written is not None
                                        else sink, stderr=subprocess.PIPE, timeout=30, check=False)
                if written is not None:
                    self.assertEqual(result.stdout, written)
                self.assertEqual(result.stderr, errors)
                self.assertEqual(result.returncode, status)


if __name__ == "__main__":
    unittest.main()
