#!/usr/bin/env python3
"""The dot plot's filters on a real MAF report: the plot draws exactly the alignments that pass.

Usage: dotplot_filter.py VESK VESK_DOTPLOT FIRST.fa[.gz] SECOND.fa[.gz]

Runs vesk --format maf and vesk -d 2 on the pair. For a few E-value and length thresholds, the
title of the plot must count the alignments whose E-value (from the blast-like table, a second
source) is at most the threshold and whose first-file span is at least the length, and the rest
as left out. Exits 77 while the binary writes no MAF report.
"""
import re
import subprocess
import sys

import support


def main():
    vesk, dotplot, first, second = sys.argv[1:5]
    support.require_files(first, second)
    maf = support.run_vesk(vesk, ["--format", "maf", first, second])
    if not re.match(r"\s*(##maf|a )", maf):
        support.skip("this vesk writes no MAF report with --format maf")
    table = support.run_vesk(vesk, ["-d", "2", first, second])
    records = []
    for line in table.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        c = line.split("\t")
        records.append((float(c[10]), abs(int(c[7]) - int(c[6])) + 1))
    faults = []
    for max_evalue, min_length in ((10.0, 0), (1e-10, 0), (1e-30, 100), (10.0, 500)):
        drawn = sum(1 for e, length in records if e <= max_evalue and length >= min_length)
        args = [dotplot, "-E", repr(max_evalue), "-l", str(min_length), "-"]
        p = subprocess.run(args, input=maf.encode("latin-1"), capture_output=True)
        if p.returncode != 0:
            faults.append(f"{' '.join(args)}: status {p.returncode}: {p.stderr.decode()[-500:]}")
            continue
        title = re.search(r'<text id="title"[^>]*>([^<]*)</text>', p.stdout.decode())
        want = f"\u2014 {drawn} alignment{'s' if drawn != 1 else ''}"
        left_out = len(records) - drawn
        if left_out:
            want += f" ({left_out} left out by the filter)"
        if not title or not title.group(1).endswith(want):
            faults.append(f"E <= {max_evalue}, length >= {min_length}: title "
                          f"{title.group(1) if title else None!r}, expected it to end with {want!r}")
    for fault in faults:
        print("FAULT:", fault)
    print(f"{len(records)} alignments, {len(faults)} faults")
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
