#!/usr/bin/env python3
"""The filters of the final alignment list on a real pair.

Usage: final_filters.py VESK_BINARY [FIRST.fa[.gz] SECOND.fa[.gz]]

Without a pair, only the hand-made trimming fixture runs:
  * a 600-letter first file and two second-file records that cover [0, 400) and, reverse
    complemented, with a mismatch at 350 and two letters missing after 450, [300, 600): the
    one-to-one set keeps the first whole and trims the second at the first file's 400, its gap
    kept, its score and counts recomputed (198 matches of 5, one gap of 2 at -16 -4: 970).
With a pair:

  * --min-length, --min-identity and --max-evalue keep exactly the lines of the unfiltered
    report that pass the cut, in the same order;
  * --best N keeps at most N alignments per second-file record, none overlapping on it, and each
    is a line of the unfiltered report;
  * --one-to-one: no letter of either file lies in two alignments (PAF coordinates), and the
    untrimmed alignments it keeps are lines of the unfiltered report.
Exits 77 when an input is missing.
"""
import collections
import os
import random
import sys
import tempfile

from support import require_files, run_vesk

BLAST6 = ["--quiet", "--format", "blast6"]


def blast_lines(binary, pair, extra=()):
    return [l for l in run_vesk(binary, BLAST6 + list(extra) + pair).split("\n") if l]


def check_cuts(binary, pair, errors):
    everything = blast_lines(binary, pair)
    cuts = [
        (["--min-length", "100"], lambda f: int(f[3]) >= 100),
        (["--min-identity", "90"], lambda f: float(f[2]) >= 90.0),
        (["--max-evalue", "1e-20"], lambda f: float(f[10]) <= 1e-20),
        (["--min-length=50", "--min-identity=85"], lambda f: int(f[3]) >= 50 and float(f[2]) >= 85),
    ]
    for options, keep in cuts:
        expected = [l for l in everything if keep(l.split("\t"))]
        got = blast_lines(binary, pair, options)
        if got != expected:
            errors.append(f"{' '.join(options)}: {len(got)} lines, expected {len(expected)}")
    return set(everything)


def overlaps(intervals):
    intervals.sort()
    return any(b[0] < a[1] for a, b in zip(intervals, intervals[1:]))


def check_best(binary, pair, everything, errors):
    for n in (1, 3):
        got = blast_lines(binary, pair, ["--best", str(n)])
        per_record = collections.defaultdict(list)
        for line in got:
            f = line.split("\t")
            s1, s2 = sorted((int(f[8]), int(f[9])))
            per_record[f[1]].append((s1 - 1, s2))
            if line not in everything:
                errors.append(f"--best {n}: a line not in the unfiltered report: {line}")
        for name, spans in per_record.items():
            if len(spans) > n or overlaps(spans):
                errors.append(f"--best {n}: {len(spans)} alignments of {name}, or overlapping")


def check_one_to_one(binary, pair, everything, errors):
    paf = [l.split("\t") for l in run_vesk(binary, ["--quiet", "--format", "paf", "--one-to-one"] + pair).split("\n") if l]
    first, second = collections.defaultdict(list), collections.defaultdict(list)
    for f in paf:
        second[f[0]].append((int(f[2]), int(f[3])))
        first[f[5]].append((int(f[7]), int(f[8])))
    for side, table in (("first", first), ("second", second)):
        for name, spans in table.items():
            if overlaps(spans):
                errors.append(f"--one-to-one: letters of {name} ({side} file) in two alignments")
    kept = blast_lines(binary, pair, ["--one-to-one"])
    untouched = sum(1 for l in kept if l in everything)
    if len(kept) != len(paf) or untouched == 0:
        errors.append(f"--one-to-one: {len(kept)} blast6 lines, {len(paf)} PAF lines, {untouched} untrimmed")
    print(f"one-to-one: {len(kept)} of {len(everything)} alignments, {untouched} untrimmed")


def check_trimming(binary, errors):
    rng = random.Random(7)
    s = "".join(rng.choice("ACGT") for _ in range(600))
    t = s[300:350] + ("A" if s[350] != "A" else "C") + s[351:450] + s[452:]
    right = t.translate(str.maketrans("ACGT", "TGCA"))[::-1]
    with tempfile.TemporaryDirectory() as d:
        first, second = os.path.join(d, "whole.fa"), os.path.join(d, "parts.fa")
        with open(first, "w") as f:
            f.write(">whole\n" + s + "\n")
        with open(second, "w") as f:
            f.write(">left\n" + s[:400] + "\n>right one\n" + right + "\n")
        paf = run_vesk(binary, ["--quiet", "--format", "paf", "--one-to-one", first, second])
    tagged = lambda f, name: next(t for t in f[12:] if t.startswith(name))
    got = ["\t".join(f[:11] + [tagged(f, "AS:i"), tagged(f, "cg:Z")])
           for f in (l.split("\t") for l in paf.split("\n") if l)]
    expected = [
        "left\t400\t0\t400\t+\twhole\t600\t0\t400\t400\t400\tAS:i:2000\tcg:Z:400M",
        "right\t298\t0\t198\t-\twhole\t600\t400\t600\t198\t200\tAS:i:970\tcg:Z:50M2D148M",
    ]
    if got != expected:
        errors.append("trimming fixture: " + repr(got))


def main():
    binary, pair = sys.argv[1], sys.argv[2:4]
    errors = []
    check_trimming(binary, errors)
    if not pair:
        for e in errors:
            print(e)
        sys.exit(1 if errors else 0)
    require_files(*pair)
    everything = check_cuts(binary, pair, errors)
    check_best(binary, pair, everything, errors)
    check_one_to_one(binary, pair, everything, errors)
    for e in errors[:20]:
        print(e)
    print(f"{len(errors)} failures")
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
