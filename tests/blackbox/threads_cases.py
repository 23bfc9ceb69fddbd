"""--threads sets the thread budget and never changes a report: each search below, run with
--threads 1, 2, 3 and 8 (one thread at a time; both strands at once without extension threads;
a helper; the hit pipeline and four chunks at once) and pinned to one CPU with taskset, writes
the bytes of the run with the default budget. The fixtures are those of the whole-search table:
the example pair, a first file of four chunks against a text of three, a 64 kbp text (hand-offs
of finished chains and a segmented scan) and a one-chunk self comparison.
"""
import runpy
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = runpy.run_path(os.path.join(HERE, "report_cases.py"))["FILES"]

BUDGETS = ["1", "2", "3", "8"]


def same_report_for_every_budget(args):
    def check(status, out, err, folder):
        real = [a.replace("{file:", folder + "/").replace("}", "") for a in args]
        if status != 0 or not out:
            return f"default run: status {status}, {len(out)} report bytes"
        runs = [(f"--threads {n}", [sys.argv[2], "--threads", n] + real) for n in BUDGETS]
        if shutil.which("taskset"):
            runs.append(("taskset -c 0", ["taskset", "-c", "0", sys.argv[2]] + real))
        for label, command in runs:
            p = subprocess.run(command, capture_output=True, cwd=folder, timeout=120)
            got = p.stdout.decode("latin-1").replace(folder + "/", "")
            if p.returncode != 0 or got != out:
                return f"{label}: status {p.returncode}, report differs from the default run"
        return None
    return check


def case(name, args):
    return dict(name=name, args=args, files=FILES, check=same_report_for_every_budget(args))


CASES = [
    case("example pair", ["-d", "1", "{file:g27.fa}", "{file:els37.fa}"]),
    case("four chunks against three", ["-d", "2", "{file:first4.fa}", "{file:text3.fa}"]),
    case("four chunks against a long text", ["-d", "5", "{file:first4.fa}", "{file:long.fa}"]),
    case("long text, forward strand only", ["-r", "0", "{file:g27.fa}", "{file:long.fa}"]),
    # Single hits are kept against the threshold as it stood at the last hand-off.
    case("long text, single-hit criterion", ["-c", "1", "-d", "2", "{file:g27.fa}", "{file:long.fa}"]),
    case("one chunk against itself", ["-d", "3", "{file:self1.fa}"]),
]
