#!/usr/bin/env python3
"""bedtools accepts vesk's BED report (vesk -d 4) as written, header and track lines included.

Usage: bedtools_bed.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz]

`bedtools sort` must read the report without a message and give back every record line
unchanged, ordered by chunk and start; `bedtools merge` on that must give the union of the
records' first-file intervals, computed here independently (overlapping and touching intervals
join, as bedtools documents).
Exits 0 when both agree, 1 otherwise, 77 when bedtools or an input file is missing.
"""
import os
import shutil
import sys
import tempfile

import support


def union(records):
    return [f"{c}\t{s}\t{e}" for (c,), s, e in support.union(((c,), s, e) for c, s, e in records)]


def main():
    vesk, first, second = sys.argv[1:4]
    support.require_files(first, second)
    if not shutil.which("bedtools"):
        support.skip("bedtools is not installed (Debian package bedtools)")

    report = support.run_vesk(vesk, ["-d", "4", first, second])
    lines = support.data_lines(report)
    if not lines:
        sys.exit("the run gave no BED record")
    faults = []
    with tempfile.TemporaryDirectory(prefix="vesk-bed-") as folder:
        path = os.path.join(folder, "report.bed")
        with open(path, "w") as f:
            f.write(report)
        ordered = support.bedtools("sort", "-i", path)
        with open(path, "w") as f:
            f.write("".join(l + "\n" for l in ordered))
        merged = support.bedtools("merge", "-i", path)

    if sorted(ordered) != sorted(lines):
        faults.append(f"bedtools sort gave {len(ordered)} lines that are not the "
                      f"{len(lines)} record lines of the report")
    keys = [(l.split("\t")[0], int(l.split("\t")[1])) for l in ordered]
    chunk_order = list(dict.fromkeys(k[0] for k in keys))
    if keys != sorted(keys, key=lambda k: (chunk_order.index(k[0]), k[1])):
        faults.append("bedtools sort output is not ordered by start inside each chunk")
    records = [(c[0], int(c[1]), int(c[2])) for c in (l.split("\t") for l in lines)]
    if merged != union(records):
        faults.append(f"bedtools merge gave {len(merged)} intervals, the union of the records "
                      f"has {len(union(records))}")
    support.finish(faults, f"bedtools sorted {len(ordered)} BED records and merged them into "
                           f"{len(merged)} intervals")


if __name__ == "__main__":
    main()
