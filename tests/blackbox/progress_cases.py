"""The labelled progress line (--progress) in a log (standard error not a terminal): the report is
byte for byte that of the run without it, no dot and no step text is written, the warnings and
the summaries stay, and the last progress line says the search finished (and whether the -O
limit dropped chains). Under --quiet the
blank line before the -O warning goes with the progress dots."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_cases import TIME_LINE  # noqa: E402

BINARY = sys.argv[2] if len(sys.argv) > 2 else None
EXAMPLES = os.path.join(os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "examples")
FILES = {name: open(os.path.join(EXAMPLES, name), "rb").read() for name in ("g27_pieces.fa", "els37_pieces.fa")}
PAIR = ["{file:g27_pieces.fa}", "{file:els37_pieces.fa}"]
FINISHED = re.compile(r"search finished : \d+ letters scanned in \d+:\d\d\n")
LIMITED = re.compile(r"search finished : \d+ letters scanned in \d+:\d\d ; -O limit reached \d+ times : "
                     r"chains scoring up to \d+ dropped, a larger -O keeps them\n")


def run(args):
    """stdout and stderr of a run on the example pair (times and per-worker counters dropped)."""
    with tempfile.TemporaryDirectory(prefix="vesk-progress-") as folder:
        for name, content in FILES.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        full = [os.path.join(folder, a[6:-1]) if a.startswith("{file:") else a for a in args]
        p = subprocess.run([BINARY] + full, capture_output=True, cwd=folder, timeout=120)
        return p.stdout.decode("latin-1"), steady(p.stderr.decode("latin-1").replace(folder + "/", ""))


def steady(err):
    return "".join(l for l in err.splitlines(True) if not TIME_LINE.match(l) and not l.startswith("  # "))


def summaries(err):
    return err[err.find("-" * 79):]


def warnings(err):
    return [l for l in err.splitlines(True) if l.startswith("* Warning")]


def progress_case(name, options, quiet=False, limited=False):
    out, err = run(options + PAIR)

    def check(status, got_out, got_err, folder):
        got_err = steady(got_err.replace(folder + "/", ""))
        if got_out != out:
            return "the report differs from the run without --progress"
        if re.search(r"^\.|\.\n|grouping|filtering|sorting", got_err, re.M):
            return f"dots or step texts written:\n{got_err}"
        lines = [l for l in got_err.splitlines(True) if l.startswith(("chunk", "search"))]
        closing = LIMITED if limited else FINISHED
        if not lines or not closing.fullmatch(lines[-1]) or warnings(got_err) != warnings(err):
            return f"progress lines {lines!r}, warnings {warnings(got_err)!r} against {warnings(err)!r}"
        if quiet and got_err != "".join(warnings(err)) + lines[-1]:
            return f"quiet run writes more than its warnings and progress:\n{got_err}"
        if not quiet and summaries(got_err) != summaries(err):
            return "the summaries differ from the run without --progress"
        return None
    return dict(name=name, args=["--progress"] + options + PAIR, files=FILES, check=check)


CASES = [
    progress_case("--progress, every chunk", []),
    progress_case("--progress, one chunk and one strand: no step texts", ["-S", "2", "-r", "0"]),
    progress_case("--progress with --quiet: warnings and the progress line only", ["--quiet"], quiet=True),
    # -O 1 raises the threshold at once; the closing line says so.
    progress_case("--progress with the -O warning", ["-O", "1"], limited=True),
    dict(name="--quiet: the -O warning without the blank line before it", args=["--quiet", "-O", "1"] + PAIR,
         files=FILES, stdout=run(["-O", "1"] + PAIR)[0],
         check=lambda status, out, err, folder: None if err.startswith("* Warning") and "\n\n" not in err
         else f"blank line before a warning:\n{err!r}"),
]
