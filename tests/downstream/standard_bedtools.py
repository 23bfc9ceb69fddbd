#!/usr/bin/env python3
"""bedtools takes vesk's `--format bed` report as BED6 (plus three columns) and finds in it the first
file's letters of each alignment.

Usage: standard_bedtools.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz]

  * `bedtools sort | bedtools merge -s` reads the report without a message, and the merged
    intervals are the union of the records' first-file intervals per strand, computed here.
  * `bedtools getfasta -s` on the report gives, line by line, the first file's letters of the
    alignment as the full report (-d 1) shows them: the letters of its query rows without gaps,
    reverse-complemented on the - strand, in the same order; its names are chrom:start-end(strand)
    with the chunk names of the report.
Exits 0 when all agree, 1 otherwise, 77 when bedtools or an input file is missing.
"""
import gzip
import os
import shutil
import sys
import tempfile

import support


def union(intervals):
    """Per chunk and strand, the merged (chunk, start, end) lines, sorted."""
    merged = support.union(((c, strand), s, e) for c, strand, s, e in intervals)
    return sorted(f"{c}\t{s}\t{e}" for (c, _), s, e in merged)


def displayed_query_letters(report):
    """Query letters of each record of a -d 1 report, gaps removed, in report order. After the
    record's header lines and an empty line come blocks of six lines (marks, query letters, match
    line, text letters, marks, empty line); a marks line may itself be empty."""
    records, current, row = [], None, None
    for line in report.split("\n"):
        if line.startswith("*("):
            current, row = [], None
            records.append(current)
        elif current is None or (row is None and line.startswith("* ")):
            continue
        elif row is None:
            row = 0  # the empty line after the header
        else:
            if row == 1:
                current.append(line)
            row = (row + 1) % 6
    return ["".join(r).replace("-", "") for r in records]


def main():
    vesk, first, second = sys.argv[1:4]
    support.require_files(first, second)
    if not shutil.which("bedtools"):
        support.skip("bedtools is not installed (Debian package bedtools)")
    report = support.run_vesk(vesk, ["--format", "bed", first, second])
    lines = [l for l in report.split("\n") if l]
    if not lines:
        sys.exit("no alignment: nothing to compare")
    for l in lines:
        c = l.split("\t")
        if len(c) != 9 or c[5] not in "+-" or not 0 <= int(c[4]) <= 1000:
            sys.exit(f"not a BED6+3 line: {l!r}")

    sorted_lines = support.bedtools("sort", "-i", "stdin", stdin=report)
    if sorted(sorted_lines) != sorted(lines):
        sys.exit("bedtools sort changed the records")
    merged = support.bedtools("merge", "-s", "-i", "stdin", stdin="\n".join(sorted_lines) + "\n")
    want = union((c[0], c[5], int(c[1]), int(c[2])) for c in (l.split("\t") for l in lines))
    if sorted(merged) != want:
        sys.exit(f"bedtools merge -s: {len(merged)} intervals, expected {len(want)}")

    with tempfile.TemporaryDirectory(prefix="vesk-bed-") as folder:
        fasta = os.path.join(folder, "first.fa")
        opener = gzip.open if first.endswith(".gz") else open
        with opener(first, "rb") as f, open(fasta, "wb") as g:
            shutil.copyfileobj(f, g)
        bed = os.path.join(folder, "report.bed")
        with open(bed, "w") as f:
            f.write(report)
        extracted = support.bedtools("getfasta", "-s", "-tab", "-fi", fasta, "-bed", bed)
    shown = displayed_query_letters(support.run_vesk(vesk, ["-d", "1", first, second]))
    if len(extracted) != len(lines) or len(shown) != len(lines):
        sys.exit(f"{len(extracted)} sequences from getfasta, {len(shown)} records in -d 1, "
                 f"{len(lines)} BED lines")
    for line, got, want_letters in zip(lines, extracted, shown):
        c = line.split("\t")
        name, letters = got.split("\t")
        if name != f"{c[0]}:{c[1]}-{c[2]}({c[5]})":
            sys.exit(f"getfasta name {name!r} for {line!r}")
        if letters != want_letters:
            sys.exit(f"getfasta letters differ from the alignment's for {line!r}")
    print(f"{len(lines)} BED lines: sort, merge -s and getfasta -s agree")


if __name__ == "__main__":
    main()
