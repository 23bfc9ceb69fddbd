#!/usr/bin/env python3
"""Biopython reads the standard reports of `--format psl`, `maf` and `blast6` as written, and what it
reads agrees record by record with the -d reports (-d 5 for PSL and MAF, -d 2 for blast6);
the `paf` report has 12 columns and its tags on every line, and its CIGAR spells the alignment.

Usage: standard_readers.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz]

  * psl: Bio.Align.parse(..., "psl") (which checks each line's counts against its blocks) and
    Bio.SearchIO.parse(..., "blat-psl") take every line; each line equals the -d 5 line but for the
    names, which are the first words of the headers.
  * maf: Bio.AlignIO.parse(..., "maf") takes every block, its `a` line with score and E-value;
    Bio.Align.parse(..., "maf") takes every block once the E-value is taken off the `a` line
    (Biopython 1.80 knows only score and pass there, and refuses LAST's MAF likewise); row 1 is
    the first file on the + strand, and both rows without gaps are the input letters at the
    coordinates of the -d 5 line (the second row reverse-complemented on the - strand); identical,
    different and gap columns add up to that line's matches, misMatches and insert counts.
  * blast6: Bio.SearchIO.parse(..., "blast-tab") takes every line; ids, identity, length,
    mismatches, gap openings, positions, E-value and bit score agree with the -d 2 line.
  * paf: walking the CIGAR over the input letters gives the matches, block length and NM of the
    line, and its coordinates are those of the -d 5 line.
Exits 0 when every check passes, 1 otherwise, 77 when Biopython or an input file is missing.
"""
import io
import re
import sys
import warnings

import support

rc = support.revcomp


def same_letter(a, b):
    a, b = a.upper().replace("U", "T"), b.upper().replace("U", "T")
    return a == b


def check(condition, message):
    if not condition:
        sys.exit(message)


def record_lines(report):
    return [l for l in report.split("\n") if l and not l.startswith("track ")]


def psl_fields(line):
    c = line.split("\t")
    check(len(c) == 21, f"{len(c)} columns in PSL line {line!r}")
    return c


def check_psl(Align, SearchIO, std, native_lines, words):
    lines = [l for l in std.split("\n") if l]
    check(not any(l.startswith(("track", "#")) for l in lines), "the psl report holds a header line")
    check(len(lines) == len(native_lines), f"psl: {len(lines)} lines, -d 5: {len(native_lines)}")
    alignments = list(Align.parse(io.StringIO(std), "psl"))
    check(len(alignments) == len(lines), f"Bio.Align read {len(alignments)} of {len(lines)} lines")
    hsps = [h for q in SearchIO.parse(io.StringIO(std), "blat-psl") for hit in q for h in hit]
    check(len(hsps) == len(lines), f"SearchIO blat-psl read {len(hsps)} of {len(lines)} lines")
    for line, native, a in zip(lines, native_lines, alignments):
        c, d = psl_fields(line), psl_fields(native)
        check(c[:9] + c[10:13] + c[14:] == d[:9] + d[10:13] + d[14:],
              f"psl line differs from -d 5 beyond the names:\n{line}\n{native}")
        check(c[9] == words[0][d[9]] and c[13] == words[1][d[13]],
              f"psl names {c[9]!r}, {c[13]!r} for {d[9]!r}, {d[13]!r}")
        check(a.query.id == c[9] and a.target.id == c[13], f"Bio.Align names of {line!r}")
        check((a.matches, a.misMatches) == (int(c[0]), int(c[1])), f"Bio.Align counts of {line!r}")


def check_maf(Align, AlignIO, std, native_lines, seqs, words):
    check(std.startswith("##maf version=1"), "the maf report does not start with its header line")
    legacy = list(AlignIO.parse(io.StringIO(std), "maf"))
    check(len(legacy) == len(native_lines), f"Bio.AlignIO maf: {len(legacy)} blocks, -d 5: {len(native_lines)}")
    for block in legacy:
        a_line = block._annotations  # where MafIO keeps the variables of the a line
        check(float(a_line["E"]) >= 0 and int(a_line["score"]) > 0, f"a line variables {a_line}")
    # Bio.Align 1.80 takes no a-line variable but score and pass (it refuses LAST's E= too), so
    # it reads the blocks with the E-value taken off that line.
    blocks = list(Align.parse(io.StringIO(re.sub(r"(?m)^(a score=\d+) E=\S+$", r"\1", std)), "maf"))
    check(len(blocks) == len(native_lines), f"Bio.Align maf: {len(blocks)} blocks, -d 5: {len(native_lines)}")
    raw = [b for b in std.split("\n\n") if b.strip()]
    for a, native, block in zip(blocks, native_lines, raw):
        d = psl_fields(native)
        s_lines = [l.split() for l in block.split("\n") if l.startswith("s ")]
        check(len(s_lines) == 2, f"maf block without two s lines:\n{block}")
        (_, n1, start1, size1, strand1, src1, row1), (_, n2, start2, size2, strand2, src2, row2) = s_lines
        qs, qe, ts, te = int(d[11]), int(d[12]), int(d[15]), int(d[16])
        check((n1, strand1, int(start1), int(size1), int(src1)) == (words[0][d[9]], "+", qs, qe - qs, int(d[10])),
              f"maf first row {s_lines[0][:6]} for {native}")
        second_start = int(d[14]) - te if d[8] == "-" else ts
        check((n2, strand2, int(start2), int(size2), int(src2)) == (words[1][d[13]], d[8], second_start, te - ts, int(d[14])),
              f"maf second row {s_lines[1][:6]} for {native}")
        check(str(a[0]) == row1 and str(a[1]) == row2, "Bio.Align maf rows differ from the text")
        first_letters = seqs[0][d[9]][qs:qe]
        second_letters = seqs[1][d[13]][ts:te]
        if d[8] == "-":
            second_letters = rc(second_letters)
        check(row1.replace("-", "") == first_letters, f"maf first row is not the input at {qs}-{qe}")
        check(row2.replace("-", "") == second_letters, f"maf second row is not the input at {ts}-{te}")
        same = sum(1 for x, y in zip(row1, row2) if x != "-" and y != "-" and same_letter(x, y))
        differ = sum(1 for x, y in zip(row1, row2) if x != "-" and y != "-" and not same_letter(x, y))
        gaps = sum(1 for x, y in zip(row1, row2) if x == "-" or y == "-")
        check((same, differ, gaps) == (int(d[0]), int(d[1]), int(d[5]) + int(d[7])),
              f"maf columns {same}/{differ}/{gaps} for {native}")


def close(a, b, rel):
    return a == b or abs(a - b) <= rel * max(abs(a), abs(b))


def check_blast6(SearchIO, std, native, words):
    native_lines = native.rstrip("\n").split("\n")[1:]
    lines = [l for l in std.split("\n") if l]
    check(not any(l.startswith("#") for l in lines), "the blast6 report holds comment lines")
    check(len(lines) == len(native_lines), f"blast6: {len(lines)} lines, -d 2: {len(native_lines)}")
    hsps = [h for q in SearchIO.parse(io.StringIO(std), "blast-tab") for hit in q for h in hit]
    check(len(hsps) == len(lines), f"SearchIO blast-tab read {len(hsps)} of {len(lines)} lines")

    def key(h):
        return (h.query_id, h.hit_id, h.query_start, h.query_end, h.hit_start, h.hit_end, h.hit_strand)

    got = sorted(hsps, key=key)
    want = []
    for l in native_lines:
        c = l.split("\t")
        s1, s2 = int(c[8]), int(c[9])
        want.append(dict(q=words[0][c[0]], s=words[1][c[1]], pid=float(c[2]), length=int(c[3]),
                         mm=int(c[4]), go=int(c[5]), qs=int(c[6]) - 1, qe=int(c[7]),
                         ss=min(s1, s2) - 1, se=max(s1, s2), strand=-1 if s1 > s2 else 1,
                         e=float(c[10]), bits=float(c[11])))
    want.sort(key=lambda w: (w["q"], w["s"], w["qs"], w["qe"], w["ss"], w["se"], w["strand"]))
    for h, w in zip(got, want):
        check(key(h) == (w["q"], w["s"], w["qs"], w["qe"], w["ss"], w["se"], w["strand"]),
              f"blast6 hit {key(h)} against -d 2 {w}")
        check((h.aln_span, h.mismatch_num, h.gapopen_num) == (w["length"], w["mm"], w["go"]),
              f"blast6 counts of {key(h)} against {w}")
        check(abs(h.ident_pct - w["pid"]) <= 0.0051, f"blast6 identity {h.ident_pct} against {w['pid']}")
        check(close(h.bitscore, w["bits"], 0.006) or abs(h.bitscore - w["bits"]) <= 1.0,
              f"blast6 bit score {h.bitscore} against {w['bits']}")
        # blastn's forms keep three decimals from 0.0009 on, one from 1 on, none from 10 on.
        e = h.evalue
        if e == 0:
            check(w["e"] < 1e-180, f"blast6 E-value 0.0 against {w['e']}")
            continue
        slack = 0.0005 if 0.0009 <= e < 0.1 else 0.005 if 0.1 <= e < 1 else 0.05 if 1 <= e < 10 else 0.5 if e >= 10 else 0
        check(close(e, w["e"], 0.06) or abs(e - w["e"]) <= slack + 0.05 * w["e"],
              f"blast6 E-value {h.evalue} against {w['e']}")


CIGAR = re.compile(r"(\d+)([MID])")


def check_paf(std, native_lines, seqs, words):
    lines = [l for l in std.split("\n") if l]
    check(len(lines) == len(native_lines), f"paf: {len(lines)} lines, -d 5: {len(native_lines)}")
    for line, native in zip(lines, native_lines):
        c, d = line.split("\t"), psl_fields(native)
        check(len(c) >= 12, f"paf line with {len(c)} columns: {line!r}")
        tags = dict((t[:2], t[5:]) for t in c[12:])
        check(all(re.fullmatch(r"[A-Za-z][A-Za-z0-9]:[AifZHB]:.*", t) for t in c[12:]), f"paf tags {c[12:]}")
        check(set(tags) >= {"tp", "NM", "AS", "ZE", "ZB", "cg"}, f"paf tags {sorted(tags)}")
        qname, qlen, qs, qe, strand, tname, tlen, ts, te, matches, block, mapq = c[:12]
        qs, qe, ts, te = int(qs), int(qe), int(ts), int(te)
        check((qname, int(qlen), qs, qe, strand) == (words[1][d[13]], int(d[14]), int(d[15]), int(d[16]), d[8]),
              f"paf query columns of {line!r} for {native}")
        check((tname, int(tlen), ts, te) == (words[0][d[9]], int(d[10]), int(d[11]), int(d[12])),
              f"paf target columns of {line!r} for {native}")
        check(mapq.isdigit() and 0 <= int(mapq) <= 60, "paf mapping quality")
        check(tags.get("tp") in ("P", "S") and (tags["tp"] == "P" or mapq == "0"),
              "paf tp:A tag and the quality of a secondary alignment")
        ops = [(int(n), op) for n, op in CIGAR.findall(tags["cg"])]
        check("".join(f"{n}{op}" for n, op in ops) == tags["cg"], f"bad CIGAR {tags['cg']}")
        count = lambda kinds: sum(n for n, op in ops if op in kinds)
        check(count("MI") == qe - qs and count("MD") == te - ts, f"CIGAR lengths of {line!r}")
        query = seqs[1][d[13]][qs:qe]
        if strand == "-":
            query = rc(query)
        target = seqs[0][d[9]][ts:te]
        qi = ti = same = diff = 0
        for n, op in ops:
            if op == "M":
                for k in range(n):
                    if same_letter(query[qi + k], target[ti + k]):
                        same += 1
                    else:
                        diff += 1
                qi += n
                ti += n
            elif op == "I":
                qi += n
            else:
                ti += n
        check(same == int(matches) == int(d[0]) and diff == int(d[1]),
              f"CIGAR walk finds {same} matches, {diff} mismatches in {line!r}")
        check(int(block) == count("MID") and int(tags["NM"]) == diff + count("ID"),
              f"paf block length / NM of {line!r}")


def main():
    vesk, first, second = sys.argv[1:4]
    support.require_files(first, second)
    Bio = support.with_system_python("Bio")
    warnings.simplefilter("ignore")  # SearchIO's notice about its legacy BLAST text parser
    from Bio import Align, AlignIO, SearchIO

    chunks = [support.read_fasta(first), support.read_fasta(second)]
    # -d name (blanks as '_') -> first word, and first word -> letters, per file.
    words = [{h.replace(" ", "_").replace("\t", "_"): h.split()[0] for h, _ in c} for c in chunks]
    seqs = [{h.replace(" ", "_").replace("\t", "_"): s for h, s in c} for c in chunks]
    files = [first, second]
    display_psl = record_lines(support.run_vesk(vesk, ["-d", "5"] + files))
    check(display_psl, "no alignment: nothing to compare")
    check_psl(Align, SearchIO, support.run_vesk(vesk, ["--format", "psl"] + files), display_psl, words)
    check_maf(Align, AlignIO, support.run_vesk(vesk, ["--format", "maf"] + files), display_psl, seqs, words)
    check_blast6(SearchIO, support.run_vesk(vesk, ["--format", "blast6"] + files),
                 support.run_vesk(vesk, ["-d", "2"] + files), words)
    check_paf(support.run_vesk(vesk, ["--format", "paf"] + files), display_psl, seqs, words)
    print(f"{len(display_psl)} alignments: psl, maf, blast6 and paf agree with -d 5 / -d 2 "
          f"(Biopython {Bio.__version__})")


if __name__ == "__main__":
    main()
