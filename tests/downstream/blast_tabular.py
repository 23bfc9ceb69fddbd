#!/usr/bin/env python3
"""vesk's BLAST-like tabular report (vesk -d 2) writes minus-strand hits as BLAST does:
query positions ascending, subject positions descending.

Usage: blast_tabular.py VESK_BINARY FIXTURES_DIR FIRST.fa SECOND.fa

1. The fixture pair minus_query.fa / minus_subject.fa holds one reverse-complemented copy of
   query 1001-2200 (one mismatch, two letters deleted) and one forward copy of query 201-700 (one
   mismatch). The minus-strand line must read q1 s1 ... 1000 2201 1599 400 (the copy plus one
   chance-matching letter at each end), and when blastn is installed, its `-outfmt 6` line for
   that hit must have the same ids, identity, length, mismatches, gap openings and positions.
2. On FIRST / SECOND, every tabular line is checked against the same record in the alignment
   positions report (vesk -d 0, same order): query ascending on both strands, subject descending
   exactly on the records marked r, and the same positions.
Exits 0 when every check passes, 1 otherwise.
"""
import os
import re
import shutil
import subprocess
import sys

import support

POSITIONS = re.compile(r"^\*\((\d+)-(\d+)\)\((\d+)-(\d+)\) Ev: \S+ s: \d+/\d+ ([fr])$")


def tabular(report):
    lines = report.split("\n")
    assert lines[0].startswith("# Fields: Query id, Subject id,"), lines[0]
    return [l.split("\t") for l in lines[1:] if l]


def against_positions(vesk, first, second):
    rows = tabular(support.run_vesk(vesk, ["-d", "2", first, second]))
    marks = [POSITIONS.match(l) for l in support.run_vesk(vesk, ["-d", "0", first, second])
             .split("\n") if l]
    if len(rows) != len(marks) or None in marks:
        return [f"{len(rows)} tabular lines but {len(marks)} position lines"], 0
    faults, minus = [], 0
    for n, (row, m) in enumerate(zip(rows, marks), 1):
        qs, qe, ss, se = (int(v) for v in row[6:10])
        a, b, c, d = (int(v) for v in m.groups()[:4])
        reverse = m.group(5) == "r"
        minus += reverse
        if qs > qe:
            faults.append(f"line {n}: query positions fall ({qs} {qe})")
        if reverse != (ss > se):
            faults.append(f"line {n}: strand {m.group(5)} but subject {ss} -> {se}")
        if (qs, qe) != (min(a, b), max(a, b)) or (ss, se) != ((d, c) if reverse else (c, d)):
            faults.append(f"line {n}: {qs} {qe} {ss} {se} against positions {a} {b} {c} {d}")
    return faults, minus


def against_blastn(vesk, fixtures):
    first = os.path.join(fixtures, "minus_query.fa")
    second = os.path.join(fixtures, "minus_subject.fa")
    rows = tabular(support.run_vesk(vesk, ["-d", "2", first, second]))
    ours = [r for r in rows if int(r[8]) > int(r[9])]
    if len(ours) != 1:
        return [f"{len(ours)} minus-strand lines in the fixture report, expected 1"], "no"
    ours = ours[0]
    faults = []
    if ours[:2] + ours[6:10] != ["q1", "s1", "1000", "2201", "1599", "400"]:
        faults.append(f"minus-strand line {ours[:10]}")
    if not shutil.which("blastn"):
        return faults, "not installed"
    p = subprocess.run(["blastn", "-query", first, "-subject", second, "-outfmt", "6"],
                       capture_output=True, text=True)
    if p.returncode != 0:
        return faults + [f"blastn exited {p.returncode}: {p.stderr}"], "failed"
    theirs = [l.split("\t") for l in p.stdout.split("\n") if l]
    theirs = [r for r in theirs if int(r[8]) > int(r[9])]
    if len(theirs) != 1:
        return faults + [f"blastn gave {len(theirs)} minus-strand lines"], "compared"
    theirs = theirs[0]
    if ours[:2] + ours[3:10] != theirs[:2] + theirs[3:10] or \
       abs(float(ours[2]) - float(theirs[2])) > 0.005:
        faults.append(f"vesk {ours[:10]} and blastn {theirs[:10]} differ")
    return faults, "agrees"


def main():
    vesk, fixtures, first, second = sys.argv[1:5]
    faults, blastn = against_blastn(vesk, fixtures)
    more, minus = against_positions(vesk, first, second)
    support.finish(faults + more, f"tabular minus-strand convention holds ({minus} minus-strand "
                                  f"records; blastn: {blastn})")


if __name__ == "__main__":
    main()
