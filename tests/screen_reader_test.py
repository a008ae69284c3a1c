# SPDX-License-Identifier: MIT
"""The page as a blind player meets it: played with Orca, Debian's screen reader, in a
real Chromium or Firefox window under Xvfb, the keys typed by xdotool at a typist's
pace, each score once its label has been spoken, and what Orca says read back from its
debug log.  The box is named for what it is until the introduction and the first label
have been heard, and only then for the question; every part of the exchange is heard,
in order and once; the end is said in words, once, at the end, within the few seconds
that a player waits for it; Orca is then on Play again, where the focus is, and nothing
of the finished console speaks again.  The argument names the browser: chromium (the
default) or firefox."""

import contextlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest

from harness import TYPICAL_SCORES, TYPICAL_TRANSCRIPT, require, require_module, require_tool
from http_server import served
from started_processes import end_all
from waiting import wait_for
from x_server import start_x_server

BROWSER = sys.argv[1] if len(sys.argv) > 1 else "chromium"
BROWSER_COMMAND, BROWSER_SETTING = {"chromium": ("chromium", "FRAGMARK_CHROMIUM"),
                                    "firefox": ("firefox-esr", "FRAGMARK_FIREFOX")}[BROWSER]
BROWSER_EXECUTABLE = os.environ.get(BROWSER_SETTING) or require_tool(BROWSER_COMMAND)
XVFB = require_tool("Xvfb")
XDOTOOL = require_tool("xdotool")
OPENBOX = require_tool("openbox")
ORCA = require_tool("orca")
DBUS_RUN_SESSION = require_tool("dbus-run-session")
UPDATE_ACTIVATION_ENVIRONMENT = require_tool("dbus-update-activation-environment")
require_tool("speech-dispatcher")
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
require(os.access(AT_SPI_BUS_LAUNCHER, os.X_OK), AT_SPI_BUS_LAUNCHER)
require_module("PIL.ImageGrab", "python3-pil")
import screenshots  # noqa: E402
SITE = os.environ["FRAGMARK_SITE"]
BUILD_DIR = os.environ.get("FRAGMARK_BUILD_DIR")

# How long an utterance is awaited: Orca and the browser share a busy machine.
ANSWER_SECONDS = 60
# How long nothing more is listened for after the end.
QUIET_SECONDS = 3
# A typist's pace: the time between one key and the next.
KEY_DELAY_MS = 150
# How long a player listens for the end once the closing line has been spoken.
END_WAIT_SECONDS = 10

# Every line of the exchange that has words, as Orca is given it: without tabs.
HEARD_LINES = [line.strip() for line in TYPICAL_TRANSCRIPT.decode("ascii").split("\n") if line.strip()]
LABELS = ["first :", "second:", "third :"]
# The box's name before the program asks.
CONSOLE_NAME = "Fragmark console"
CLOSING_LINE = HEARD_LINES[-1]
END_IN_WORDS = "Inactive Fragmark"
# What would tell of the finished console: its input box and the mode for typing.
CONSOLE_SPEAKING = re.compile(r"entry|Focus mode|Fragmark console|Frags of the")

# Orca as its command starts it with --debug, --debug-file=/dev/stdout and -u, but
# without the command's check for other instances: it looks for every process of
# this user named orca, in every session, and --replace would kill them all.
START_ORCA = """
import sys
from orca import debug
debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open("/dev/stdout", "w")
from orca import orca, settings_manager
# Orca 48 spells the settings manager's functions in snake case, Orca 43 in camel case.
manager = (getattr(settings_manager, "get_manager", None) or settings_manager.getManager)()
manager.activate(sys.argv[1], {})
sys.path.insert(0, (getattr(manager, "get_prefs_dir", None) or manager.getPrefsDir)())
sys.exit(orca.main())
"""
# The Python that Orca's command runs under, which has Orca's modules.
with open(ORCA, "rb") as command:
    ORCA_PYTHON = command.readline().decode().removeprefix("#!").split()[0]

# The whole session runs on a D-Bus session bus of its own.
if os.environ.get("FRAGMARK_OWN_SESSION_BUS") != "1":
    os.environ["FRAGMARK_OWN_SESSION_BUS"] = "1"
    os.execv(DBUS_RUN_SESSION, [DBUS_RUN_SESSION, "--", sys.executable, *sys.argv])


def normalized(text: str) -> str:
    return " ".join(text.split())


class Desktop:
    """Xvfb with a window manager, the accessibility bus, speech-dispatcher and Orca,
    in a HOME of their own."""

    def __init__(self, work: pathlib.Path):
        self.work = work
        self.processes = []
        self.x_server = None
        self.log_copier = None
        self.log = work / "orca.log"

    def start_all(self):
        home = self.work / "home"
        folders = {name: home / name for name in ("config", "data", "cache", "runtime")}
        for folder in folders.values():
            folder.mkdir(parents=True, mode=0o700)
        # The browser leaves a folder of its own among the temporary files.
        temporary = self.work / "tmp"
        temporary.mkdir()
        os.environ.update(HOME=str(home), XDG_CONFIG_HOME=str(folders["config"]),
                          XDG_DATA_HOME=str(folders["data"]), XDG_CACHE_HOME=str(folders["cache"]),
                          XDG_RUNTIME_DIR=str(folders["runtime"]), TMPDIR=str(temporary), LANG="C.UTF-8")
        for setting in ("LC_ALL", "SPEECHD_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            os.environ.pop(setting, None)
        self.x_server = start_x_server(XVFB, "1280x800")
        # The services that the bus starts on demand see this DISPLAY and HOME.
        subprocess.run([UPDATE_ACTIVATION_ENVIRONMENT, "--all"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.start([OPENBOX])
        self.start([AT_SPI_BUS_LAUNCHER, "--launch-immediately"])
        self.configure_speech(folders["config"] / "speech-dispatcher")
        self.start_orca()
        assert wait_for(lambda: "Screen reader on." in self.utterances(), ANSWER_SECONDS), "Orca did not start"

    def start_orca(self):
        """Orca, its debug log on a terminal, which it writes line by line, unlike a file;
        the lines go on into the log file as they come."""
        (self.work / "orca").mkdir()
        leader, follower = os.openpty()
        tty.setraw(follower)
        self.processes.append(subprocess.Popen(
            [ORCA_PYTHON, "-c", START_ORCA, str(self.work / "orca")],
            stdin=subprocess.DEVNULL, stdout=follower, stderr=subprocess.DEVNULL))
        os.close(follower)
        self.log_lock = threading.Lock()
        self.log_text = ""

        def copy():
            with open(self.log, "wb") as log:
                while True:
                    try:
                        chunk = os.read(leader, 65536)
                    except OSError:  # Orca has ended
                        break
                    if not chunk:
                        break
                    log.write(chunk)
                    with self.log_lock:
                        self.log_text += chunk.decode("utf-8", errors="replace")
            os.close(leader)

        self.log_copier = threading.Thread(target=copy, daemon=True)
        self.log_copier.start()

    def configure_speech(self, folder: pathlib.Path):
        """speech-dispatcher without a sound device, which it needs to start, and with
        its generic module, whose command says nothing: what Orca said is read from
        Orca's log, which keeps the raw text.  The command is given no text at all, so
        that nothing of a page's reaches a shell."""
        (folder / "modules").mkdir(parents=True)
        (folder / "speechd.conf").write_text(
            'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
            'AddModule "generic" "sd_generic" "generic.conf"\nDefaultModule generic\nDefaultLanguage "en"\n',
            encoding="ascii")
        (folder / "modules" / "generic.conf").write_text(
            'GenericExecuteSynth "true"\nAddVoice "en" "MALE1" "default"\n', encoding="ascii")

    def start(self, command, **options) -> subprocess.Popen:
        output = open(self.work / f"{pathlib.Path(command[0]).name}.out", "ab")
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                                   **options)
        output.close()
        self.processes.append(process)
        return process

    def logged(self) -> str:
        with self.log_lock:
            return self.log_text

    def utterances(self) -> list[str]:
        """What Orca has said so far, in the raw text that it logs, one line each, without
        the voice that follows it (whose settings Orca 48 logs as nested dictionaries)."""
        text = self.logged()
        return re.findall(r" - SPEECH OUTPUT: '(.*?)' ?(?:\{.*\})?$", text, re.MULTILINE)

    def locus_of_focus(self) -> str:
        """What Orca last took the focus to be on, as [role | name]: Orca 43 logs it so,
        Orca 48 as [role: 'name']."""
        changes = re.findall(r"Changing (?:locusOfFocus|locus of focus) from .* to \[(.*?)(?: \| |: ')(.*?)'?\]\. Notify",
                             self.logged(), re.MULTILINE)
        return "[%s | %s]" % changes[-1] if changes else ""

    def close(self):
        end_all([self.x_server, *self.processes] if self.x_server else self.processes, 10)
        if self.log_copier:
            self.log_copier.join(timeout=10)


class HeardTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.work = pathlib.Path(folder.name)
        server = contextlib.ExitStack()
        self.addCleanup(server.close)
        self.url = server.enter_context(served(SITE)) + "/"
        self.desktop = Desktop(self.work)
        if BUILD_DIR:
            # Orca's log, which tells what it was given, for when the test fails.
            self.addCleanup(lambda: self.desktop.log.exists() and shutil.copyfile(
                self.desktop.log, pathlib.Path(BUILD_DIR) / f"screen-reader-{BROWSER}.log"))
        self.addCleanup(self.desktop.close)
        self.desktop.start_all()

    def open_page(self):
        profile = self.work / "profile"
        profile.mkdir()
        if BROWSER == "chromium":
            command = [BROWSER_EXECUTABLE, "--force-renderer-accessibility", f"--user-data-dir={profile}",
                       "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--disable-quic",
                       "--disable-background-networking", "--disable-component-update", "--disable-sync",
                       "--password-store=basic", "--window-position=0,0", "--window-size=1280,800"]
            if os.getuid() == 0:
                command.append("--no-sandbox")
            environment = None
        else:
            # A fresh profile that shows the page alone, and asks for nothing.
            (profile / "user.js").write_text("".join(f'user_pref("{name}", {value});\n' for name, value in (
                ("browser.shell.checkDefaultBrowser", "false"),
                ("browser.aboutwelcome.enabled", "false"),
                ("browser.startup.homepage_override.mstone", '"ignore"'),
                ("datareporting.policy.dataSubmissionEnabled", "false"),
                ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
                ("app.update.disabledForTesting", "true"),
                ("browser.tabs.warnOnClose", "false"),
                # A first start loads a new tab's page in the background too, whose
                # events Orca takes for a page of its own loading.
                ("browser.newtab.preload", "false"),
                ("browser.startup.page", "0"),
            )), encoding="ascii")
            command = [BROWSER_EXECUTABLE, "--no-remote", "--profile", str(profile), "--width", "1280",
                       "--height", "800"]
            environment = {**os.environ, "GNOME_ACCESSIBILITY": "1"}
        self.desktop.start([*command, self.url], env=environment)

    def hear(self, wanted: str, since: int, seconds: float = ANSWER_SECONDS) -> int:
        """Waits for Orca to say `wanted`, in an utterance after the first `since`; gives
        how many it has said by then."""
        def heard():
            said = self.desktop.utterances()
            return any(wanted in normalized(utterance) for utterance in said[since:]) and len(said)
        count = wait_for(heard, seconds)
        self.assertTrue(count, f"Orca never said {wanted!r}; it said {self.desktop.utterances()[since:]}")
        return count

    def hear_exactly(self, wanted: str, since: int) -> int:
        """As hear, for an utterance of `wanted` alone."""
        def heard():
            said = self.desktop.utterances()
            return any(normalized(utterance) == wanted for utterance in said[since:]) and len(said)
        count = wait_for(heard, ANSWER_SECONDS)
        self.assertTrue(count, f"Orca never said {wanted!r} alone; it said {self.desktop.utterances()[since:]}")
        return count

    def test_a_whole_session_is_heard(self):
        self.open_page()
        said = self.hear(LABELS[0], 0)
        # Orca 48, when the browser tells it of the page's focus before it tells it of the
        # box's, takes the box for where its caret already is and stays in browse mode,
        # where a digit moves to a heading: the player turns focus mode on with Orca+A.
        # Orca 43 says "Focus mode" as the box takes the focus.
        if "Focus mode" not in self.desktop.utterances():
            subprocess.run([XDOTOOL, "key", "Insert+a"], check=True)
            said = self.hear_exactly("Focus mode", said)
        # As a player types: each score once its label has been spoken, a key at a
        # time, at a typist's pace, Enter too.
        for score, label in zip(TYPICAL_SCORES, [*LABELS[1:], CLOSING_LINE]):
            subprocess.run([XDOTOOL, "key", "--delay", str(KEY_DELAY_MS), *score, "Return"], check=True)
            said = self.hear(label, said)
        # The end in words, after the closing line; a player waits a few seconds
        # for what comes next, not a minute.
        closing = said - 1
        self.hear(END_IN_WORDS, closing, seconds=END_WAIT_SECONDS)
        # Nothing more comes.
        heard = self.desktop.utterances()
        time.sleep(QUIET_SECONDS)
        if BUILD_DIR:
            screenshots.save_screen(pathlib.Path(BUILD_DIR) / f"screen-reader-{BROWSER}.png", os.environ["DISPLAY"])
        utterances = self.desktop.utterances()
        self.assertEqual(utterances[len(heard):], [], "what Orca says once the end has been said")

        # Every line, once, in order: the page's own text and Orca's words between them.
        spoken = normalized(" | ".join(utterances))
        at = 0
        for line in HEARD_LINES + [END_IN_WORDS]:
            self.assertEqual(spoken.count(line), 1, f"how often Orca said {line!r}: {utterances}")
            found = spoken.find(line)
            self.assertGreater(found, at, f"{line!r} out of order: {utterances}")
            at = found
        keys = [normalized(utterance) for utterance in utterances]
        self.assertEqual([said for said in keys if (said.isdigit() and len(said) == 1) or said == "return"],
                         [character for score in TYPICAL_SCORES for character in [*score, "return"]],
                         "each typed key, echoed once")
        after_the_end = utterances[closing:]
        # Orca 43 calls the role a push button, Orca 48 a button.
        self.assertTrue([said for said in utterances if re.fullmatch(r"Play again (push )?button\.", said)],
                        "where the focus is at the end")
        self.assertEqual([said for said in after_the_end if CONSOLE_SPEAKING.search(said)], [],
                         "the finished console speaks")
        self.assertRegex(self.desktop.locus_of_focus(), r"^\[(push )?button \| Play again\]$")
        self.assertTrue(normalized(utterances[-1]).endswith(END_IN_WORDS), f"the last words: {utterances[-1]!r}")

        # Before the introduction, the box is named for what it is, where Orca names it
        # as the page loads; it asks for the first game's frags only once the program
        # has asked for them.
        label = next(index for index, utterance in enumerate(utterances) if LABELS[0] in normalized(utterance))
        self.assertEqual([said for said in utterances[:label] if said.endswith(" entry.") and said != f"{CONSOLE_NAME} entry."],
                         [], "the box, as the focus lands on it")
        asked = [index for index, utterance in enumerate(utterances) if "Frags of the" in utterance]
        self.assertEqual([index for index in asked if index < label], [],
                         f"the box's question before the introduction and the first label: {utterances}")

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
