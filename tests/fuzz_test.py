# SPDX-License-Identifier: MIT
"""A bounded AFL++ run over standard input, seeded from the score table: no crash, no hang."""

import os
import pathlib
import subprocess
import sys
import tempfile

from harness import BINARY, require_tool
from score_table import SCORES

AFL_FUZZ = require_tool("afl-fuzz")
SECONDS = int(os.environ.get("FRAGMARK_FUZZ_SECONDS", "90"))
LARGEST_SEED = 4096  # AFL++ works best with small seeds; the huge rows add nothing here


def findings(directory: pathlib.Path) -> list[pathlib.Path]:
    return sorted(path for path in directory.glob("id:*") if path.is_file())


def main() -> int:
    with tempfile.TemporaryDirectory() as work:
        seeds = pathlib.Path(work, "seeds")
        seeds.mkdir()
        for number, typed in enumerate(sorted({typed for typed, _ in SCORES})):
            if 0 < len(typed) <= LARGEST_SEED:
                (seeds / f"score-{number:03}").write_bytes(typed)
        results = pathlib.Path(work, "results")
        environment = dict(
            os.environ,
            AFL_NO_UI="1",
            AFL_SKIP_CPUFREQ="1",
            AFL_TRY_AFFINITY="1",
            AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES="1",
        )
        command = [AFL_FUZZ, "-i", str(seeds), "-o", str(results), "-V", str(SECONDS),
                   "-t", "2000", "--", BINARY]
        subprocess.run(command, env=environment, check=True, stdout=subprocess.DEVNULL,
                       timeout=SECONDS + 120)

        reported = {"execs_done", "corpus_count", "saved_crashes", "saved_hangs"}
        for line in (results / "default" / "fuzzer_stats").read_text(encoding="ascii").splitlines():
            if line.split(":")[0].strip() in reported:
                print(line)
        bad = findings(results / "default" / "crashes") + findings(results / "default" / "hangs")
        for path in bad:
            print(f"{path.parent.name}: {path.read_bytes()[:200]!r}")
        return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
