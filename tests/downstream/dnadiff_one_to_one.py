#!/usr/bin/env python3
"""The one-to-one set and its summary against MUMmer's dnadiff 1-to-1 figures.

Usage: dnadiff_one_to_one.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz]

Runs dnadiff (Debian's mummer) on the pair and `vesk --one-to-one --summary` on it. The summary's
aligned share of each file is within 0.5 percentage point of dnadiff's 1-to-1 TotalLength over
TotalBases, its average identity within 0.2 point of dnadiff's 1-to-1 AvgIdentity, and its
alignment count at most three times dnadiff's; the one-to-one report holds as many lines as the
summary counts. Prints both sets of figures. Exits 77 without dnadiff or an input.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import support


def dnadiff_figures(first, second, folder):
    p = subprocess.run(["dnadiff", "-p", os.path.join(folder, "out"), first, second],
                       capture_output=True, text=True, cwd=folder)
    if p.returncode != 0:
        sys.exit(f"dnadiff exited {p.returncode}: {p.stderr[-2000:]}")
    with open(os.path.join(folder, "out.report")) as f:
        lines = [l.split() for l in f]
    figures, block = {}, None
    for words in lines:
        if not words:
            continue
        if words[0] in ("1-to-1", "M-to-M"):
            block = words[0]
            figures[block + " count"] = int(words[1])
        elif block == "1-to-1" and words[0] in ("TotalLength", "AvgIdentity"):
            figures[words[0]] = (float(words[1]), float(words[2]))
        elif words[0] == "TotalBases":
            figures["TotalBases"] = (int(words[1]), int(words[2]))
    return figures


def summary_figures(path):
    with open(path) as f:
        rows = [l.rstrip("\n").split("\t") for l in f if not l.startswith("#")]
    return {r[0]: r[1:] for r in rows}


def main():
    vesk, first, second = sys.argv[1:4]
    support.require_files(first, second)
    if not shutil.which("dnadiff"):
        support.skip("dnadiff is not installed (Debian package mummer)")
    with tempfile.TemporaryDirectory(prefix="vesk-dnadiff-") as folder:
        a = support.plain_copy(first, folder, "first.fa")
        b = support.plain_copy(second, folder, "second.fa")
        d = dnadiff_figures(a, b, folder)
        summary = os.path.join(folder, "summary.tsv")
        report = support.run_vesk(vesk, ["--quiet", "--one-to-one", "--summary", summary,
                                         "--format", "paf", a, b])
        s = summary_figures(summary)
    errors = []
    count = int(s["alignments"][0])
    identity = float(s["average_identity"][0])
    print(f"dnadiff 1-to-1: {d['1-to-1 count']} alignments, identity {d['AvgIdentity'][0]:.2f}")
    print(f"vesk one-to-one: {count} alignments, identity {identity:.2f}")
    for side in (0, 1):
        theirs = 100.0 * d["TotalLength"][side] / d["TotalBases"][side]
        ours = float(s["aligned_percent"][side])
        print(f"file {side + 1}: dnadiff {theirs:.2f} %, vesk {ours:.2f} % aligned")
        if abs(theirs - ours) > 0.5:
            errors.append(f"file {side + 1}: aligned {ours:.2f} % against dnadiff's {theirs:.2f} %")
    if abs(identity - d["AvgIdentity"][0]) > 0.2:
        errors.append(f"identity {identity:.2f} against dnadiff's {d['AvgIdentity'][0]:.2f}")
    if count > 3 * d["1-to-1 count"]:
        errors.append(f"{count} alignments, more than three times dnadiff's {d['1-to-1 count']}")
    if len([l for l in report.split("\n") if l]) != count:
        errors.append("the report and the summary count different alignments")
    for e in errors:
        print(e)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
