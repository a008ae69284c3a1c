# SPDX-License-Identifier: MIT
"""Measures what a run of fragmark costs, against the floor of any process, /bin/true.

Usage: python3 bench/fragmark_bench.py [BINARY]   (default: build/release-tests/fragmark)

The floors are built beside the binary, in its build's bench folder, and the
typical session's transcript written in its tests folder, by a build with the
tests.  Prints a table and exits 1 when a target is missed.
Needs valgrind, GNU time and strip.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
TYPICAL_INPUT = b"10\n20\n30\n"
MIB = 1 << 20
TIMED_RUNS = 5  # the fastest of these counts, which shrugs off a busy moment
# Valgrind itself.  Debian's /usr/bin/valgrind is a script that adds to the
# environment of the program it measures: LD_LIBRARY_PATH, which gives the
# dynamic loader more folders to search, and GLIBCXX_FORCE_NEW.
VALGRIND = "/usr/bin/valgrind.bin"


def instructions(command: list[str], folder: str, preload: str = "",
                 typed: bytes = TYPICAL_INPUT) -> int:
    """Instructions executed in the typical exchange, or the one typed, counted by
    callgrind: the same on every run.

    The C library's start-up, in any program, compares each environment variable
    with the names of its tunables, so the count grows with the caller's
    environment; every program is measured with none, so that the figures are
    the same wherever they are taken.  Valgrind adds its own LD_PRELOAD to it,
    which `preload` goes after."""
    result = subprocess.run(
        [VALGRIND, "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
        input=typed, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True,
        env={"LD_PRELOAD": preload} if preload else {}, cwd=folder)
    return int(re.search(rb"refs:\s+([\d,]+)", result.stderr).group(1).replace(b",", b""))


def instruction_counts(binary: str, floors: pathlib.Path) -> dict[str, int]:
    """The exchange's instructions, and those of the floors, as they run without valgrind.

    Valgrind preloads a library of its own into every dynamically linked program,
    such as /bin/true, and into no static one.  What loading it costs is what
    loading one more library that holds nothing costs, counted the same way and
    taken off.  The loader's work grows with the length of the paths it is
    given, and a static program's start-up looks its own path up, so the
    programs run from a new temporary folder, wherever the build is, and the
    library's whole path is made as long as that of valgrind's own."""
    valgrinds_own = subprocess.run([VALGRIND, "--tool=none", shutil.which("printenv"), "LD_PRELOAD"], env={},
                                   capture_output=True, text=True, check=True).stdout.strip()
    with tempfile.TemporaryDirectory() as work:
        for program in (binary, floors / "empty_main"):
            shutil.copy(program, work)
        name_length = len(valgrinds_own) - len(f"{work}/.so")
        library = pathlib.Path(work, "nothing".ljust(name_length, "_") + ".so")
        shutil.copy(floors / "nothing_to_preload.so", library)
        counted_true = instructions(["/bin/true"], work)
        one_more_library = instructions(["/bin/true"], work, preload=str(library)) - counted_true
        return {
            "fragmark": instructions(["./" + pathlib.Path(binary).name], work),
            "/bin/true as counted": counted_true,
            "/bin/true": counted_true - one_more_library,
            "empty main": instructions(["./empty_main"], work),
        }


def stripped_size(binary: str) -> int:
    """Bytes of the binary as the packages ship it, stripped of its symbols and debugging data."""
    with tempfile.TemporaryDirectory() as work:
        copy = pathlib.Path(work, "fragmark")
        shutil.copyfile(binary, copy)
        subprocess.run(["strip", str(copy)], check=True)
        return copy.stat().st_size


def timed_run(binary: str, input_path: pathlib.Path) -> tuple[float, int, bytes]:
    """Fastest wall time in seconds, peak resident KiB (GNU time's %M), and the output."""
    best = float("inf")
    peak = 0
    output = b""
    with tempfile.NamedTemporaryFile() as report:
        for _ in range(TIMED_RUNS):
            with open(input_path, "rb") as typed:
                start = time.perf_counter()
                result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, binary],
                                        stdin=typed, capture_output=True, check=True)
                best = min(best, time.perf_counter() - start)
            peak = max(peak, int(pathlib.Path(report.name).read_text().split()[-1]))
            output = result.stdout
    return best, peak, output


def main() -> int:
    binary = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build" / "release-tests" / "fragmark")
    floors = pathlib.Path(binary).resolve().parent / "bench"
    # The typical session, with this version in its banner, as the build wrote it beside the binary.
    typical_output = (pathlib.Path(binary).resolve().parent / "tests" / "typical-session.out").read_bytes()
    rows = []  # (measure, value, target, met)

    counts = instruction_counts(binary, floors)
    ours, floor, empty_main = counts["fragmark"], counts["/bin/true"], counts["empty main"]
    rows.append(("instructions, whole exchange", f"{ours:,}", "", True))
    rows.append(("instructions, /bin/true as counted", f"{counts['/bin/true as counted']:,}", "", True))
    rows.append(("instructions, /bin/true", f"{floor:,}", "", True))
    rows.append(("instructions, empty main", f"{empty_main:,}", "", True))
    rows.append(("instructions, ratio to /bin/true", f"{ours / floor:.3f}", "<= 1.00",
                 ours <= floor))
    rows.append(("instructions, ratio to empty main", f"{ours / empty_main:.3f}", "", True))

    size = stripped_size(binary)
    rows.append(("size, stripped", f"{size / MIB:.2f} MiB", "<= 1.5 MiB", size <= 1.5 * MIB))

    with tempfile.TemporaryDirectory() as work:
        # (filler, how many bytes of it, what follows): each input is made only
        # when its turn comes, so no more than one is ever held in memory.
        inputs = {
            "small input": (b"", 0, TYPICAL_INPUT),
            "64 MiB of blank lines": (b"\n", 64 * MIB, TYPICAL_INPUT),
            "256 MiB of blank lines": (b"\n", 256 * MIB, TYPICAL_INPUT),
            # 10**n - 1 keeps 0xFFFF as its low 16 bits: -1, and (-1 + 30 + 31) / 3 is 20.
            "64 MiB digit string": (b"9", 64 * MIB, b"\n30\n31\n"),
        }
        measured = {}
        for name, (filler, size, tail) in inputs.items():
            path = pathlib.Path(work, "input")
            path.write_bytes(filler * size + tail)
            measured[name] = timed_run(binary, path)
            path.unlink()

    small_peak = measured["small input"][1]
    rows.append(("peak memory, small input", f"{small_peak} KiB", "<= 2048 KiB", small_peak <= 2048))
    for name in list(inputs)[1:]:
        seconds, peak, output = measured[name]
        rows.append((f"time, {name}", f"{seconds:.3f} s", "", True))
        rows.append((f"peak memory, {name}", f"{peak} KiB", f"<= {small_peak + 512} KiB",
                     peak <= small_peak + 512))
        rows.append((f"answer, {name}", "right" if output == typical_output else "WRONG",
                     "right", output == typical_output))
    growth = measured["256 MiB of blank lines"][0] / measured["64 MiB of blank lines"][0]
    rows.append(("time growth, 256 MiB over 64 MiB", f"{growth:.2f}x", "", True))
    # Whether the cost grows linearly with the input is asked of the instructions,
    # which are the same on every run, not of the time, which also tells how busy
    # the machine and its page cache were: linear gives 4x, less the start-up's
    # share; quadratic would give 16x.
    for name, filler, tail in (("blank lines", b"\n", TYPICAL_INPUT),
                               ("digit string", b"9", b"\n30\n31\n")):
        small, large = (instructions([str(pathlib.Path(binary).resolve())], str(ROOT),
                                     typed=filler * size + tail) for size in (4 * MIB, 16 * MIB))
        rows.append((f"instruction growth, 16 MiB {name} over 4 MiB", f"{large / small:.2f}x",
                     "<= 4.2x", large <= 4.2 * small))

    width = max(len(row[0]) for row in rows)
    print(f"{'measure':<{width}}  {'value':>14}  {'target':<16}  verdict")
    for measure, value, target, met in rows:
        verdict = ("met" if met else "MISSED") if target else ""
        print(f"{measure:<{width}}  {value:>14}  {target:<16}  {verdict}")
    return 0 if all(row[3] for row in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
