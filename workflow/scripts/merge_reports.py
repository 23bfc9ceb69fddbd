#!/usr/bin/env python3
"""The report of a pair from the reports of its jobs, in chunk order, with the header once.

Usage: merge_reports.py --vesk VESK --output REPORT --parts PART... -- [vesk report options]

The header of a format is what vesk writes before its first record: the report of a search
that finds nothing, here two sequences that share no seed (all A against all C, with lambda and
K given so that no statistics are computed on them). Every part must begin with it; it is kept
in the first part and cut from the others. The result is written under a name of this job's own
and renamed when complete.
"""
import argparse
import os
import subprocess
import sys
import tempfile


def header_of(vesk, options, folder):
    first, second = os.path.join(folder, "a.fa"), os.path.join(folder, "c.fa")
    with open(first, "w") as f:
        f.write(">a\n" + "A" * 400 + "\n")
    with open(second, "w") as f:
        f.write(">c\n" + "C" * 400 + "\n")
    p = subprocess.run([vesk] + options + ["-L", "0.2,0.2", first, second], capture_output=True)
    if p.returncode != 0:
        sys.exit(f"vesk could not write an empty report (status {p.returncode}):\n"
                 + p.stderr.decode(errors="replace"))
    return p.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--parts", nargs="*", default=[])
    parser.add_argument("rest", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    options = args.rest[1:] if args.rest[:1] == ["--"] else args.rest
    folder = os.path.dirname(os.path.abspath(args.output))
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=folder, prefix=".merge-") as scratch:
        header = header_of(args.vesk, options, scratch)
        partial = os.path.join(scratch, "report")
        with open(partial, "wb") as out:
            out.write(header)
            for path in args.parts:
                with open(path, "rb") as f:
                    body = f.read()
                if not body.startswith(header):
                    sys.exit(f"{path} does not begin with the report header of these options")
                out.write(body[len(header):])
        os.replace(partial, args.output)


if __name__ == "__main__":
    main()
