#!/usr/bin/env python3
"""`--format "blast6 FIELDS"` against `blastn -outfmt "6 FIELDS"`, column by column.

Usage: blast6_fields_blastn.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz]

Both tools write "std qlen slen qcovhsp nident gaps sstrand" (blastn's default task, first file as
query). On the alignments whose four ends are the same in both: ids, positions, qlen, slen,
qcovhsp and sstrand are equal; when neither has a gap, length, pident, mismatch, gapopen, nident
and gaps are equal too (with gaps the two scorings may place them differently); every column
has blastn's form. Exits 77 when blastn or an input is missing.
"""
import re
import shutil
import subprocess
import sys
import tempfile

import support

FIELDS = "std qlen slen qcovhsp nident gaps sstrand"
NAMES = ("qseqid sseqid pident length mismatch gapopen qstart qend sstart send evalue bitscore "
         "qlen slen qcovhsp nident gaps sstrand").split()
ALWAYS = ["qseqid", "sseqid", "qstart", "qend", "sstart", "send", "qlen", "slen", "qcovhsp", "sstrand"]
UNGAPPED = ["length", "pident", "mismatch", "gapopen", "nident", "gaps"]
INTEGER = re.compile(r"\d+")


def rows(text):
    return [dict(zip(NAMES, l.split("\t"))) for l in text.split("\n") if l]


def main():
    vesk, first, second = sys.argv[1:4]
    support.require_files(first, second)
    if not shutil.which("blastn"):
        support.skip("blastn is not installed (Debian package ncbi-blast+)")
    with tempfile.TemporaryDirectory(prefix="vesk-fields-") as folder:
        plain = [support.plain_copy(p, folder) for p in (first, second)]
        p = subprocess.run(["blastn", "-query", plain[0], "-subject", plain[1], "-outfmt",
                            "6 " + FIELDS], capture_output=True, text=True)
        if p.returncode != 0:
            sys.exit(f"blastn exited {p.returncode}: {p.stderr[-2000:]}")
    blast = rows(p.stdout)
    ours = rows(support.run_vesk(vesk, ["--quiet", "--format", "blast6 " + FIELDS, first, second]))
    errors = []
    for r in ours:
        if len(r) != len(NAMES) or r["sstrand"] not in ("plus", "minus"):
            errors.append(f"malformed line {r}")
        for name in ("qlen", "slen", "qcovhsp", "nident", "gaps"):
            if not INTEGER.fullmatch(r.get(name, "")):
                errors.append(f"{name} {r.get(name)!r} is not an integer")
    ends = lambda r: tuple(r[k] for k in ("qseqid", "sseqid", "qstart", "qend", "sstart", "send"))
    by_ends = {ends(r): r for r in blast}
    same = [(by_ends[ends(r)], r) for r in ours if ends(r) in by_ends]
    ungapped = 0
    for b, v in same:
        names = ALWAYS
        if b["gapopen"] == "0" and v["gapopen"] == "0":
            names = ALWAYS + UNGAPPED
            ungapped += 1
        for name in names:
            if b[name] != v[name]:
                errors.append(f"{name}: blastn {b[name]}, vesk {v[name]} ({ends(v)})")
    if not same:
        errors.append("no alignment with the same ends in both tools")
    for e in errors[:20]:
        print(e)
    print(f"{len(blast)} blastn and {len(ours)} vesk lines; {len(same)} with the same ends "
          f"({ungapped} ungapped in both); {len(errors)} differences")
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
