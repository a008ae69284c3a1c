# SPDX-License-Identifier: MIT
"""What the tests share: the binary under test, its expected text, a runner and the checks of what a test needs."""

import importlib
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

BINARY = os.environ["FRAGMARK"]
# A command to run the binary under, such as valgrind or an emulator; empty for none.
RUNNER = shlex.split(os.environ.get("FRAGMARK_RUNNER", ""))
COMMAND = [*RUNNER, BINARY]
# A run that takes longer than this is taken to hang; under valgrind or an
# emulator every run is slower, so the limit can be raised for them.
HANG_SECONDS = float(os.environ.get("FRAGMARK_HANG_SECONDS", "10"))

# Written by hand, byte for byte: what the player sees for the scores 10, 20, 30;
# the build puts the version in its banner.
TYPICAL_TRANSCRIPT = pathlib.Path(os.environ["FRAGMARK_TYPICAL_SESSION"]).read_bytes()
TYPICAL_SCORES = ("10", "20", "30")
# The typical scores as a pipe gives them, one a line.
TYPICAL_INPUT = "".join(score + "\n" for score in TYPICAL_SCORES).encode("ascii")
TYPICAL_AVERAGE_LINE = b"Your average kills per game (KPG) is: 20\n"
LABELS = (b"first : \n", b"second: \n", b"third : \n")
SKIP = 77  # CTest's SKIP_RETURN_CODE for these scripts


def transcript(average: int) -> bytes:
    """The whole standard output of a run whose average is `average`."""
    assert TYPICAL_TRANSCRIPT.count(TYPICAL_AVERAGE_LINE) == 1
    return TYPICAL_TRANSCRIPT.replace(
        TYPICAL_AVERAGE_LINE, b"Your average kills per game (KPG) is: %d\n" % average
    )


def expected_screen(echoes=tuple(score + "\n" for score in TYPICAL_SCORES), average=20) -> list[str]:
    """A session as a console shows it, tabs expanded and no blanks at the ends of
    lines: after each label, what the console echoed while the program waited there
    ("" where it did not wait).  By default, the typical session."""
    shown = transcript(average).decode("ascii")
    for label, echo in zip(LABELS, echoes):
        label = label.decode("ascii")
        shown = shown.replace(label, label + "\0" + echo, 1)
    return [line.expandtabs(8).rstrip(" ") for line in shown.replace("\0", "").split("\n")]


def run(typed, arguments=(), capture=True, runner=RUNNER, program=BINARY, **options) -> subprocess.CompletedProcess:
    """One whole run of `program`, by default the build's, given `typed` as standard input,
    or None to leave it to `options`; with capture=False standard output goes where
    `options` say."""
    if capture:
        options["stdout"] = subprocess.PIPE
    try:
        return subprocess.run([*runner, str(program), *arguments], input=typed, stderr=subprocess.PIPE,
                              timeout=HANG_SECONDS, check=False, **options)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program did not end within {HANG_SECONDS:g} s: it hangs") from None


def text(data: bytes) -> str:
    """Bytes shown so that a failing comparison prints a readable diff."""
    return data.decode("ascii", errors="backslashreplace")


def assert_plays_typical_session(test, program=BINARY, runner=RUNNER, line_end=b"\n",
                                 **options) -> subprocess.CompletedProcess:
    """`program` given the typical scores through a pipe writes the typical transcript, with
    `line_end` ending each line, nothing on its error stream, and ends with status 0."""
    result = run(TYPICAL_INPUT, runner=runner, program=program, **options)
    test.assertEqual(text(result.stdout), text(TYPICAL_TRANSCRIPT.replace(b"\n", line_end)))
    test.assertEqual(text(result.stderr), "")
    test.assertEqual(result.returncode, 0)
    return result


def require(found: bool, what: str, needed_for: str = ""):
    """Without `what` the test skips, but never on CI, which installs it, nor
    when the test was asked for what only it can make, `needed_for`."""
    if not found:
        if os.environ.get("CI") == "true":
            sys.exit(f"{what} is required on CI but was not found")
        if needed_for:
            sys.exit(f"{what} is required for {needed_for} but was not found")
        print(f"skipped: {what} is not installed")
        sys.exit(SKIP)


# The system's own commands, which root's PATH lacks after su without "-" on Debian
# (PATH=/usr/bin:/bin): dpkg, for one, runs ldconfig and start-stop-daemon from there.
SYSTEM_FOLDERS = ("/usr/local/sbin", "/usr/sbin", "/sbin")


def require_module(name: str, package: str, needed_for: str = ""):
    """The Python module `name`, which Debian's `package` installs; see require."""
    try:
        return importlib.import_module(name)
    except ImportError:
        require(False, f"{package}, for {sys.executable},", needed_for)


def with_system_folders(path: str) -> str:
    """A PATH with the system's folders after its own, where it lacks them."""
    folders = [folder for folder in path.split(os.pathsep) if folder]
    return os.pathsep.join(folders + [folder for folder in SYSTEM_FOLDERS if folder not in folders])


def require_tool(name: str, needed_for: str = "") -> str:
    """The tool's path, on PATH or in the system's folders; see require."""
    path = shutil.which(name, path=with_system_folders(os.environ.get("PATH", "")))
    require(path is not None, name, needed_for)
    return path


def in_c_locale(environment: dict | None = None) -> dict[str, str]:
    """`environment`, by default the test's own, for a tool whose output a test reads:
    in the C locale, its messages, dates and numbers are the ones that the test looks for."""
    return {**(os.environ if environment is None else environment), "LC_ALL": "C"}


def links_dynamically(binary: str) -> bool:
    """Whether the binary names a dynamic loader, which is what reads LD_PRELOAD."""
    headers = subprocess.run([require_tool("readelf"), "--wide", "--program-headers", binary],
                             capture_output=True, text=True, check=True, env=in_c_locale()).stdout
    return re.search(r"^\s*INTERP\s", headers, re.MULTILINE) is not None


def preloaded(shim: str, **settings: str) -> dict | None:
    """The environment of a run with the library `shim` preloaded and `settings` set;
    None where the build cannot be given one: only a dynamically linked build run
    directly loads it."""
    if not shim or RUNNER or not links_dynamically(BINARY):
        return None
    # The loader splits LD_PRELOAD at spaces, which a build folder's path may hold: the shim
    # goes by its name alone, found in its folder through LD_LIBRARY_PATH, which is split
    # at colons and semicolons only.
    folder, name = os.path.split(shim)
    library_path = os.pathsep.join(filter(None, (folder, os.environ.get("LD_LIBRARY_PATH"))))
    # AddressSanitizer wants to be the first library loaded; the shims are harmless to it.
    return dict(os.environ, LD_PRELOAD=name, LD_LIBRARY_PATH=library_path,
                ASAN_OPTIONS="verify_asan_link_order=0", **settings)


# Runs under an emulator or valgrind need it installed.
if RUNNER:
    require_tool(RUNNER[0])


def away_from_home(folder: str) -> dict[str, str]:
    """The environment with `folder` as the home: rpm, rpmlint and rpmbuild keep a database and
    a dictionary there, which a test leaves in a folder of its own."""
    return {**os.environ, "HOME": folder}


def with_empty_pacman_database(command: list[str]) -> list[str]:
    """The command in a mount namespace of its own, where pacman's database folder is empty and
    forgotten afterwards: testpkg sets up the machine's own there, which no test may touch."""
    namespace = ["--mount"] if os.geteuid() == 0 else ["--map-root-user", "--mount"]
    return [require_tool("unshare"), *namespace, "--", "/bin/sh", "-ec",
            'mount -t tmpfs tmpfs /var/lib/pacman && exec "$@"', "sh", *command]


def temporary_folder_without_blanks() -> tempfile.TemporaryDirectory:
    """A temporary folder for paths that a tool splits at blanks: in the temporary folder
    that TMPDIR names where its path has none, else in /tmp."""
    below = tempfile.gettempdir()
    return tempfile.TemporaryDirectory(dir=below if re.fullmatch(r"\S+", below) else "/tmp")
