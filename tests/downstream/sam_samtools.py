#!/usr/bin/env python3
"""SAM reports read by Debian's samtools.

Usage: sam_samtools.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz]

For the plain run and the --one-to-one run: `samtools view -b | samtools sort` and `samtools index`
accept the report; `samtools calmd` against the first file finds no NM or MD difference (it warns
on each one); `samtools depth -a` adds up to the letter pairs of the CIGARs (=, X); each read
has at most one line without the secondary and supplementary flags. Exits 77 without samtools or
an input.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from support import plain_copy, require_files, run_vesk, skip

CIGAR = re.compile(r"(\d+)([MIDNSHP=X])")


def samtools(*args, data=None):
    p = subprocess.run(["samtools"] + list(args), input=data, capture_output=True)
    if p.returncode != 0:
        sys.exit(f"samtools {' '.join(args)} exited {p.returncode}: {p.stderr.decode()[-2000:]}")
    return p


def check(binary, pair, reference, folder, options, errors):
    sam = run_vesk(binary, ["--quiet", "--format", "sam"] + options + pair)
    tag = " ".join(options) or "plain"
    bam = os.path.join(folder, "sorted.bam")
    unsorted = samtools("view", "-b", "-", data=sam.encode("latin-1")).stdout
    samtools("sort", "-o", bam, "-", data=unsorted)
    samtools("index", bam)
    calmd = samtools("calmd", bam, reference)
    complaints = [l for l in calmd.stderr.decode().split("\n") if "different" in l]
    if complaints:
        errors.append(f"{tag}: calmd: {complaints[0]} ({len(complaints)} lines)")
    pairs, representatives = 0, {}
    for line in sam.split("\n"):
        if not line or line.startswith("@"):
            continue
        f = line.split("\t")
        pairs += sum(int(n) for n, op in CIGAR.findall(f[5]) if op in "=XM")
        if not int(f[1]) & (256 | 2048):
            representatives[f[0]] = representatives.get(f[0], 0) + 1
    depth = samtools("depth", "-a", "-Q", "0", "-q", "0", "-g", "0x900", bam).stdout.decode()
    total = sum(int(l.split("\t")[2]) for l in depth.split("\n") if l)
    if total != pairs:
        errors.append(f"{tag}: samtools depth adds up to {total}, the CIGARs hold {pairs} letter pairs")
    several = [r for r, n in representatives.items() if n > 1]
    if several:
        errors.append(f"{tag}: reads with more than one primary line: {several[:3]}")
    print(f"{tag}: {sam.count(chr(10)) - sam.count('@')} lines, {pairs} letter pairs")


def main():
    binary, pair = sys.argv[1], sys.argv[2:4]
    require_files(*pair)
    if not shutil.which("samtools"):
        skip("samtools is not installed (Debian package samtools)")
    errors = []
    with tempfile.TemporaryDirectory() as folder:
        reference = plain_copy(pair[0], folder, "reference.fa")
        samtools("faidx", reference)
        for options in ([], ["--one-to-one"]):
            check(binary, pair, reference, folder, options, errors)
    for e in errors:
        print(e)
    sys.exit(1 if errors else 0)


if __name__ == "__main__":
    main()
