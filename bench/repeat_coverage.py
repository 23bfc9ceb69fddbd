#!/usr/bin/env python3
"""Share of the unique sequence of a repeat_pair.py pair covered by correct alignments.

Usage: repeat_coverage.py SEGMENTS.TSV REPORT_PSL rep|norep
REPORT_PSL is a vesk -d 5 report of the first genome (first file, the PSL query) against the
second. An aligned block is correct for a unique segment when it lies on the forward strand,
overlaps the segment in the first genome and keeps the segment's offset between the genomes
exactly (the second genome differs by substitutions only); the covered share is the union of the
segment positions correct blocks cover, over all unique positions.
"""
import sys


def main():
    segments_path, report, kind = sys.argv[1:4]
    segs = []
    for line in open(segments_path):
        k, a, b, n, length = map(int, line.split())
        segs.append((a, b, length) if kind == "rep" else (n, n, length))
    covered = [[] for _ in segs]
    for line in open(report):
        f = line.rstrip("\n").split("\t")
        if len(f) < 21 or f[8] != "+":
            continue
        sizes = [int(x) for x in f[18].rstrip(",").split(",")]
        qstarts = [int(x) for x in f[19].rstrip(",").split(",")]
        tstarts = [int(x) for x in f[20].rstrip(",").split(",")]
        for size, qs, ts in zip(sizes, qstarts, tstarts):
            for i, (a, b, length) in enumerate(segs):
                lo, hi = max(qs, a), min(qs + size, a + length)
                if lo < hi and qs - a == ts - b:
                    covered[i].append((lo, hi))
    total = sum(length for _, _, length in segs)
    got = 0
    for intervals in covered:
        end = -1
        for lo, hi in sorted(intervals):
            lo = max(lo, end)
            if hi > lo:
                got += hi - lo
                end = hi
    print(f"{100.0 * got / total:.2f}")


if __name__ == "__main__":
    main()
