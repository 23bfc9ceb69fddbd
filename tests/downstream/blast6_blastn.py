#!/usr/bin/env python3
"""vesk's `--format blast6` lines are written the way blastn writes `-outfmt 6`.

Usage: blast6_blastn.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz]

blastn (Debian ncbi-blast+, default task) runs on the same pair, first file as query. Every line
of both tools has 12 columns, and each number has the form blastn gives a value of its size:
identity with three decimals; E-value 0.0 below 1e-180, two-decimal mantissa and exponent below
0.0009, then three, two, one and no decimals below 0.1, 1, 10 and above; bit score with one
decimal up to 99.9, then truncated to an integer three wide, with a three-decimal mantissa and
exponent above 99999. For the alignments whose four ends are the same in both tools, ids and
positions are equal and every number column has the same form in both.
Exits 0 when every check passes, 1 otherwise, 77 when blastn or an input file is missing.
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

import support


def evalue_form(text):
    if text == "0.0":
        return "zero"
    if re.fullmatch(r"\d\.\d\de[-+]\d\d+", text):
        return "e2"
    m = re.fullmatch(r"\d+(\.(\d+))?", text)
    if not m:
        return "bad " + text
    return f"f{len(m.group(2) or '')}"


def evalue_form_of(value):
    if value < 1e-180:
        return "zero"
    for limit, form in ((0.0009, "e2"), (0.1, "f3"), (1.0, "f2"), (10.0, "f1")):
        if value < limit:
            return form
    return "f0"


def bits_form(text):
    if re.fullmatch(r"\d\.\d{3}e\+\d\d+", text):
        return "e3"
    if re.fullmatch(r" ?\d{2,}", text) and len(text) >= 3:
        return "int3"
    if re.fullmatch(r" *\d+\.\d", text) and len(text) >= 4:
        return "f1"
    return "bad " + repr(text)


def bits_form_of(value):
    return "e3" if value > 99999 else "int3" if value > 99.9 else "f1"


def check_forms(tool, lines):
    for c in lines:
        if len(c) != 12:
            sys.exit(f"{tool}: {len(c)} columns in {c}")
        if not re.fullmatch(r"\d+\.\d{3}", c[2]):
            sys.exit(f"{tool}: identity {c[2]!r}")
        e, b = float(c[10]), float(c[11])
        # A printed value may sit on the far side of a limit once rounded: either side is fine.
        if evalue_form(c[10]) not in {evalue_form_of(e * f) for f in (0.99, 1, 1.01)}:
            sys.exit(f"{tool}: E-value {c[10]!r} is not in blastn's form")
        if bits_form(c[11]) not in {bits_form_of(b), bits_form_of(b + 1)}:
            sys.exit(f"{tool}: bit score {c[11]!r} is not in blastn's form")


def main():
    vesk, first, second = sys.argv[1:4]
    support.require_files(first, second)
    if not shutil.which("blastn"):
        support.skip("blastn is not installed (Debian package ncbi-blast+)")
    with tempfile.TemporaryDirectory(prefix="vesk-blast6-") as folder:
        plain = []
        for path in (first, second):
            target = os.path.join(folder, os.path.basename(path).removesuffix(".gz"))
            with (gzip.open if path.endswith(".gz") else open)(path, "rb") as f, open(target, "wb") as g:
                shutil.copyfileobj(f, g)
            plain.append(target)
        p = subprocess.run(["blastn", "-query", plain[0], "-subject", plain[1], "-outfmt", "6"],
                           capture_output=True, text=True)
        if p.returncode != 0:
            sys.exit(f"blastn exited {p.returncode}: {p.stderr[-2000:]}")
    blast = [l.split("\t") for l in p.stdout.split("\n") if l]
    ours = [l.split("\t") for l in support.run_vesk(vesk, ["--format", "blast6", first, second]).split("\n") if l]
    check_forms("blastn", blast)
    check_forms("vesk", ours)
    ends = lambda c: (c[0], c[1], c[6], c[7], c[8], c[9])
    by_ends = {ends(c): c for c in blast}
    same = [(by_ends[ends(c)], c) for c in ours if ends(c) in by_ends]
    if not same:
        sys.exit("no alignment with the same ends in both tools")
    for b, v in same:
        forms = lambda c: (len(c[2].split(".")[1]), evalue_form(c[10]), bits_form(c[11]))
        if evalue_form_of(float(b[10])) == evalue_form_of(float(v[10])) and \
                bits_form_of(float(b[11])) == bits_form_of(float(v[11])) and forms(b) != forms(v):
            sys.exit(f"same ends, other forms:\nblastn {b}\nvesk   {v}")
    kinds = sorted({evalue_form(v[10]) for _, v in same} | {bits_form(v[11]) for _, v in same})
    print(f"{len(blast)} blastn and {len(ours)} vesk lines in blastn's forms; "
          f"{len(same)} with the same ends (forms {', '.join(kinds)})")


if __name__ == "__main__":
    main()
