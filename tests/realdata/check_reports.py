#!/usr/bin/env python3
"""Independent check of vesk's reports on a real genome pair.

Usage: check_reports.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz] [extra vesk options...]

Runs vesk with -d 1 and -d 5 and checks, for every record:
  * format 1: the letters of the text display spell the input sequences at the shown positions
    (the reverse complement of the first-file chunk for reverse records), the match line agrees
    with the letters, and the counts printed (lengths, transitions, transversions) agree with the
    columns;
  * format 5 (PSL): block sizes add up to matches + misMatches, blocks lie inside the sequences and
    inside the aligned ranges, minus-strand qStarts lie on the reverse complement, blocks rise and do
    not overlap, and the letters inside the blocks give exactly `matches` identical pairs.
Exits 0 when every record passes, 1 otherwise, 77 when an input file is missing.
"""
import gzip
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "downstream"))
from support import revcomp, run_vesk as run  # noqa: E402

LETTERS = set("ACGTRYNUKWSMVHDBacgtrynukwsmvhdb")
CODES = {c: i for i, c in enumerate("ACGTRYNUKWSMVHDBacgtrynukwsmvhdb")}


def read_fasta(path):
    opener = gzip.open if path.endswith(".gz") else open
    chunks, name, seq = [], None, []
    with opener(path, "rt", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line[:1] in (">", "#", ":"):
                if name is not None and seq:
                    chunks.append((name, "".join(seq)))
                name, seq = line[1:].replace(" ", "_").replace("\t", "_")[:1024], []
            else:
                seq.append("".join(c for c in line if c in LETTERS))
    if name is None:
        name = path
    if seq:
        chunks.append((name, "".join(seq)))
    return dict(chunks)


def fold(c):
    x = CODES[c] % 16
    return 3 if x == 7 else x


def match_char(a, b):
    x, y = fold(a), fold(b)
    return "|" if x == y else (":" if x ^ y == 2 else ".")


HEAD = re.compile(r"^\*\((\d+)-(\d+)\)\((\d+)-(\d+)\) Ev: \S+ s: (\d+)/(\d+) ([fr])$")
NAMES = re.compile(r'^\* "(.*)" \((\d+) bp\) / "(.*)" \((\d+) bp\)$')
MUTS = re.compile(r"^\* mutations per triplet .* \| ts : (\d+) tv : (\d+) \| entropy : \S+$")


def check_text_report(text, first, second):
    lines = text.split("\n")
    i, records, errors = 0, 0, []
    while i < len(lines):
        m = HEAD.match(lines[i])
        if not m:
            i += 1
            continue
        records += 1
        a, b, c, d, qlen, tlen, strand = m.groups()
        a, b, c, d, qlen, tlen = map(int, (a, b, c, d, qlen, tlen))
        n = NAMES.match(lines[i + 1])
        mu = MUTS.match(lines[i + 3])
        if not n or not mu:
            errors.append(f"record {records}: malformed header lines")
            i += 1
            continue
        qname, tname = n.group(1), n.group(3)
        ts, tv = int(mu.group(1)), int(mu.group(2))
        i += 5
        qrow, mrow, trow = [], [], []
        while i + 4 < len(lines) and lines[i + 1] and not lines[i].startswith("*("):
            qrow.append(lines[i + 1])
            mrow.append(lines[i + 2])
            trow.append(lines[i + 3])
            i += 6
        q, mline, t = "".join(qrow), "".join(mrow), "".join(trow)
        qseq = first[qname]
        tseq = second[tname]
        if strand == "f":
            expect_q = qseq[a - 1:b]
        else:
            expect_q = revcomp(qseq[b - 1:a])
        expect_t = tseq[c - 1:d]
        where = f"record {records} ({strand} {a}-{b} / {c}-{d})"
        if q.replace("-", "") != expect_q:
            errors.append(f"{where}: query letters do not spell the sequence")
        if t.replace("-", "") != expect_t:
            errors.append(f"{where}: text letters do not spell the sequence")
        if len(expect_q) != qlen or len(expect_t) != tlen:
            errors.append(f"{where}: lengths {qlen}/{tlen} differ from the shown ranges")
        if not (len(q) == len(mline) == len(t)):
            errors.append(f"{where}: display lines of unequal length")
            continue
        for x, y, z in zip(q, mline, t):
            want = " " if "-" in (x, z) else match_char(x, z)
            if y != want:
                errors.append(f"{where}: match line {y!r} for {x}/{z}")
                break
        if mline.count(":") != ts or mline.count(".") != tv:
            errors.append(f"{where}: ts/tv {ts}/{tv} but columns show {mline.count(':')}/{mline.count('.')}")
    return records, errors


def check_psl_report(text, first, second):
    records, errors = 0, []
    for line in text.splitlines():
        if line.startswith("track") or not line.strip():
            continue
        f = line.split("\t")
        records += 1
        where = f"PSL line {records}"
        if len(f) != 21:
            errors.append(f"{where}: {len(f)} columns")
            continue
        matches, mism = int(f[0]), int(f[1])
        strand, qname, qsize, qstart, qend = f[8], f[9], int(f[10]), int(f[11]), int(f[12])
        tname, tsize, tstart, tend = f[13], int(f[14]), int(f[15]), int(f[16])
        count = int(f[17])
        sizes = [int(x) for x in f[18].rstrip(",").split(",") if x]
        qstarts = [int(x) for x in f[19].rstrip(",").split(",") if x]
        tstarts = [int(x) for x in f[20].rstrip(",").split(",") if x]
        if not (count == len(sizes) == len(qstarts) == len(tstarts)):
            errors.append(f"{where}: blockCount {count} and list lengths disagree")
            continue
        if sum(sizes) != matches + mism:
            errors.append(f"{where}: block sizes sum {sum(sizes)} != matches+misMatches {matches + mism}")
        if qsize != len(first[qname]) or tsize != len(second[tname]):
            errors.append(f"{where}: sizes differ from the sequences")
        if not (0 <= qstart < qend <= qsize and 0 <= tstart < tend <= tsize):
            errors.append(f"{where}: range outside the sequences")
        qseq = first[qname] if strand == "+" else revcomp(first[qname])
        lo = qstart if strand == "+" else qsize - qend
        hi = qend if strand == "+" else qsize - qstart
        prev_q = prev_t = -1
        identical = 0
        for s, qs, tsb in zip(sizes, qstarts, tstarts):
            if qs < prev_q or tsb < prev_t:
                errors.append(f"{where}: blocks not increasing or overlapping")
                break
            if qs < lo or qs + s > hi or tsb < tstart or tsb + s > tend:
                errors.append(f"{where}: block outside the aligned range")
                break
            prev_q, prev_t = qs + s, tsb + s
            identical += sum(1 for x, y in zip(qseq[qs:qs + s], second[tname][tsb:tsb + s])
                             if fold(x) == fold(y))
        if identical != matches:
            errors.append(f"{where}: {identical} identical pairs in blocks, matches says {matches}")
    return records, errors


def main():
    binary, first_path, second_path = sys.argv[1:4]
    extra = sys.argv[4:]
    for p in (first_path, second_path):
        if not os.path.exists(p):
            print(f"SKIP: {p} is missing")
            sys.exit(77)
    first, second = read_fasta(first_path), read_fasta(second_path)
    n1, e1 = check_text_report(run(binary, extra + ["-d", "1", first_path, second_path]), first, second)
    n5, e5 = check_psl_report(run(binary, extra + ["-d", "5", first_path, second_path]), first, second)
    for e in (e1 + e5)[:40]:
        print(e)
    print(f"format 1: {n1} records, format 5: {n5} records")
    if n1 == 0 or n1 != n5:
        print("the two reports disagree on the number of records (or are empty)")
        sys.exit(1)
    print(f"{n1 + n5 - len(e1) - len(e5)} passed, {len(e1) + len(e5)} failed")
    sys.exit(1 if e1 or e5 else 0)


if __name__ == "__main__":
    main()
