#!/usr/bin/env python3
"""Black-box test runner: runs the built vesk on small fixtures and compares exact bytes.

Usage: run_cases.py [--update] TABLE.py VESK_BINARY

With --update, the cases that keep their expected output in files (stdout_file, stderr_file)
get those files rewritten from this binary's output instead of being compared; the other
checks of those cases still run.

A table module defines CASES, a list of dicts with:
  name      case name
  args      argument list; "{file:NAME}" is replaced by the path of fixture NAME,
            "{data:NAME}" by a gunzipped copy of ../shared/data/NAME (case skipped when absent)
  files     {NAME: content (str or bytes)} fixtures written to a fresh folder
  stdin     bytes/str given on standard input (optional)
  stdin_file  name of a fixture given as standard input, a regular file (optional)
  status    expected exit status (default 0)
  stdout    expected standard output, exact (optional)
  stdout_file / stderr_file   the same, kept in a file (path relative to the table's folder)
  stderr    expected standard error, exact (optional)
  stderr_has / stdout_has   substrings that must appear (optional lists)
  check     optional function(result) -> error text or None
  normalize optional function(stderr) -> stderr, applied before comparing (and before --update)
  run       optional function(binary, args, folder) -> (status, stdout bytes, stderr bytes), or a
            text saying why the case is skipped; replaces the plain run (for memory limits,
            signals, pipes)
Volatile lines of the statistics summary (times) are dropped from stderr before comparing
when the case sets filter_times=True.
"""
import gzip
import os
import re
import runpy
import subprocess
import sys
import tempfile

TIME_LINE = re.compile(r"^(  (pre-proc\.|ch\./h\.\(\+\)|chain\.\(\+\)|align\.\(-\)|post-pro\.) cpu-time|     real-time spent)")


def load(path):
    return runpy.run_path(path)["CASES"]


def shared_data_dir():
    return os.environ.get("VESK_SHARED_DATA") or os.path.join(
        os.path.dirname(__file__), "..", "..", "..", "shared", "data")


def expand(arg, folder, skip):
    def repl(m):
        kind, name = m.group(1), m.group(2)
        if kind == "file":
            return os.path.join(folder, name)
        src = os.path.join(shared_data_dir(), name)
        if not os.path.exists(src):
            skip.append(name)
            return ""
        dst = os.path.join(folder, name[:-3] if name.endswith(".gz") else name)
        if not os.path.exists(dst):
            with gzip.open(src, "rb") as f, open(dst, "wb") as g:
                g.write(f.read())
        return dst
    return re.sub(r"\{(file|data):([^}]+)\}", repl, arg)


def as_bytes(x):
    return x.encode("latin-1") if isinstance(x, str) else x


def expected_from_files(case, table_dir, update):
    """Loads the expected outputs a case keeps in files; returns the keys to rewrite on update."""
    pending = {}
    for key in ("stdout", "stderr"):
        name = case.get(key + "_file")
        if not name:
            continue
        path = os.path.join(table_dir, name)
        if update:
            pending[key] = path
        elif os.path.exists(path):
            with open(path, "rb") as f:
                case[key] = f.read().decode("latin-1")
        else:
            case[key] = f"<missing expected file {name}: run with --update>"
    return pending


def run_case(case, binary, table_dir=".", update=False):
    pending = expected_from_files(case, table_dir, update)
    with tempfile.TemporaryDirectory(prefix="vesk-bb-") as folder:
        for name, content in case.get("files", {}).items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(as_bytes(content))
        skip = []
        args = [expand(a, folder, skip) for a in case["args"]]
        if skip:
            return "skip", "missing shared data: " + ", ".join(skip)
        stdin = as_bytes(case.get("stdin", b""))
        if "run" in case:
            ran = case["run"](binary, args, folder)
            if isinstance(ran, str):
                return "skip", ran
            p = subprocess.CompletedProcess(args, *ran)
        elif "stdin_file" in case:
            with open(os.path.join(folder, case["stdin_file"]), "rb") as f:
                p = subprocess.run([binary] + args, stdin=f, capture_output=True, cwd=folder,
                                   timeout=case.get("timeout", 120))
        else:
            p = subprocess.run([binary] + args, input=stdin, capture_output=True, cwd=folder,
                               timeout=case.get("timeout", 120))
        out = p.stdout.decode("latin-1")
        err = p.stderr.decode("latin-1").replace(folder + "/", "")
        out = out.replace(folder + "/", "")
        if case.get("filter_times"):
            err = "".join(l for l in err.splitlines(True) if not TIME_LINE.match(l))
        if "normalize" in case:
            err = case["normalize"](err)
        for key, path in pending.items():
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write((out if key == "stdout" else err).encode("latin-1"))
        problems = []
        if p.returncode != case.get("status", 0):
            problems.append(f"status {p.returncode}, expected {case.get('status', 0)}")
        for key, got in (("stdout", out), ("stderr", err)):
            if key in case and got != case[key]:
                problems.append(f"{key} differs\n--- expected\n{case[key]!r}\n--- got\n{got!r}")
            for sub in case.get(key + "_has", []):
                if sub not in got:
                    problems.append(f"{key} lacks {sub!r}\n--- got\n{got[:3000]!r}")
        if "check" in case:
            msg = case["check"](p.returncode, out, err, folder)
            if msg:
                problems.append(msg)
        return ("fail", "\n".join(problems)) if problems else ("pass", "")


def main():
    args = sys.argv[1:]
    update = bool(args) and args[0] == "--update"
    if update:
        args = args[1:]
        sys.argv = [sys.argv[0]] + args  # tables read the binary from sys.argv[2]
    table, binary = args[0], args[1]
    if os.sep in binary:
        binary = os.path.abspath(binary)  # cases run in a folder of their own
    cases = load(table)
    table_dir = os.path.dirname(os.path.abspath(table))
    passed = failed = skipped = 0
    for case in cases:
        verdict, msg = run_case(case, binary, table_dir, update)
        if verdict == "pass":
            passed += 1
        elif verdict == "skip":
            skipped += 1
            print(f"SKIP {case['name']}: {msg}")
        else:
            failed += 1
            print(f"FAIL {case['name']}: {msg}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if failed:
        sys.exit(1)
    if passed == 0 and skipped:
        sys.exit(77)


if __name__ == "__main__":
    main()
