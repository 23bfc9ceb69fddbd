#!/usr/bin/env python3
"""Biopython reads vesk's PSL report (vesk -d 5) and finds the coordinates of the raw columns.

Usage: biopython_psl.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz]

Two readers of Biopython are used:
  * Bio.Align.parse(..., "psl") checks every line itself (insert counts against the blocks,
    qStart/qEnd/tStart/tEnd against the block ends); it takes no track lines, so it is given the
    record lines. Its alignments must carry the names, strand, coordinates and blocks of the raw
    columns, and the letters of the input at its aligned blocks (query reverse-complemented on the
    minus strand) must give exactly `matches` identical pairs and `misMatches` different ones.
  * Bio.SearchIO.parse(..., "blat-psl") skips lines before the first record, so it gets the report
    as written when its only track line is the first line; later track lines stop it, so a report
    with several first-file chunks is given to it without them.
Exits 0 when every record passes, 1 otherwise, 77 when Biopython or an input file is missing.
"""
import io
import sys

import support


def raw_records(lines):
    out = []
    for line in lines:
        c = line.split("\t")
        assert len(c) == 21, f"{len(c)} columns in {line!r}"
        ints = lambda s: [int(v) for v in s.rstrip(",").split(",")]
        out.append(dict(matches=int(c[0]), mismatches=int(c[1]), strand=c[8], qname=c[9],
                        qsize=int(c[10]), qstart=int(c[11]), qend=int(c[12]), tname=c[13],
                        tsize=int(c[14]), tstart=int(c[15]), tend=int(c[16]),
                        sizes=ints(c[18]), qstarts=ints(c[19]), tstarts=ints(c[20])))
    return out


def check_align(Align, lines, records, seqs):
    faults = []
    for n, (line, r) in enumerate(zip(lines, records), 1):
        try:  # one line at a time, so that a rejected line is named
            (a,) = list(Align.parse(io.StringIO(line + "\n"), "psl"))
        except ValueError as e:
            faults.append(f"line {n}: Bio.Align rejects it: {e}")
            continue
        target, query = a.sequences[0].id, a.sequences[1].id
        if (target, query) != (r["tname"], r["qname"]):
            faults.append(f"line {n}: names {query} / {target}")
            continue
        c = a.coordinates
        minus = r["strand"] == "-"
        if minus != (c[1, 0] > c[1, -1]):
            faults.append(f"line {n}: strand {r['strand']} but query coordinates {c[1, 0]}..{c[1, -1]}")
        qlo, qhi = sorted((int(c[1, 0]), int(c[1, -1])))
        got = (qlo, qhi, int(c[0, 0]), int(c[0, -1]))
        want = (r["qstart"], r["qend"], r["tstart"], r["tend"])
        if got != want:
            faults.append(f"line {n}: Biopython range {got}, raw columns {want}")
        tblocks, qblocks = a.aligned
        want_t = [(s, s + k) for s, k in zip(r["tstarts"], r["sizes"])]
        # Minus-strand qStarts count on the reverse complement; Biopython turns them forward.
        want_q = [((r["qsize"] - s, r["qsize"] - s - k) if minus else (s, s + k))
                  for s, k in zip(r["qstarts"], r["sizes"])]
        if [tuple(map(int, b)) for b in tblocks] != want_t or \
           [tuple(map(int, b)) for b in qblocks] != want_q:
            faults.append(f"line {n}: Biopython blocks differ from blockSizes/qStarts/tStarts")
            continue
        qseq, tseq = seqs[0].get(r["qname"]), seqs[1].get(r["tname"])
        if qseq is None or tseq is None:
            faults.append(f"line {n}: chunk {r['qname']} or {r['tname']} not in the inputs")
            continue
        same = differ = 0
        for (t0, t1), (q0, q1) in zip(want_t, want_q):
            q = support.revcomp(qseq[q1:q0]) if minus else qseq[q0:q1]
            for x, y in zip(q.upper(), tseq[t0:t1].upper()):
                if x == y:
                    same += 1
                else:
                    differ += 1
        if (same, differ) != (r["matches"], r["mismatches"]):
            faults.append(f"line {n}: letters at the blocks give {same} matches and {differ} "
                          f"mismatches, columns say {r['matches']} and {r['mismatches']}")
    return faults


def check_searchio(SearchIO, report, lines, records):
    tracks = [i for i, l in enumerate(report.split("\n")) if l.startswith("track ")]
    text = report if tracks == [0] else "".join(l + "\n" for l in lines)
    try:
        hsps = [h for q in SearchIO.parse(io.StringIO(text), "blat-psl")
                for hit in q for h in hit.hsps]
    except (ValueError, AssertionError) as e:  # its consistency checks are bare asserts
        return [f"Bio.SearchIO rejects the report: {type(e).__name__} {e}"]
    if len(hsps) != len(records):
        return [f"Bio.SearchIO read {len(hsps)} HSPs from {len(records)} lines"]
    faults = []
    for n, (h, r) in enumerate(zip(hsps, records), 1):
        strand = -1 if r["strand"] == "-" else 1
        got = (h.query_id, h.hit_id, set(h.query_strand_all), h.query_start, h.query_end,
               h.hit_start, h.hit_end)
        want = (r["qname"], r["tname"], {strand}, r["qstart"], r["qend"], r["tstart"], r["tend"])
        if got != want:
            faults.append(f"line {n}: Bio.SearchIO {got}, raw columns {want}")
        # Fragments are forward ranges on both sequences, in the order of the blocks.
        want_q = [((r["qsize"] - s - k, r["qsize"] - s) if strand < 0 else (s, s + k))
                  for s, k in zip(r["qstarts"], r["sizes"])]
        want_t = [(s, s + k) for s, k in zip(r["tstarts"], r["sizes"])]
        if list(h.query_range_all) != want_q or list(h.hit_range_all) != want_t:
            faults.append(f"line {n}: Bio.SearchIO fragments differ from the block columns")
    return faults


def main():
    vesk, first, second = sys.argv[1:4]
    support.require_files(first, second)
    support.with_system_python("Bio")
    from Bio import Align, SearchIO

    report = support.run_vesk(vesk, ["-d", "5", first, second])
    lines = support.data_lines(report)
    records = raw_records(lines)
    if not records:
        sys.exit("the run gave no PSL record to read")
    # vesk names a chunk by its header line with blanks turned into underscores.
    seqs = [{name.replace(" ", "_").replace("\t", "_"): s for name, s in support.read_fasta(p)}
            for p in (first, second)]
    faults = check_align(Align, lines, records, seqs) + check_searchio(SearchIO, report, lines,
                                                                        records)
    minus = sum(r["strand"] == "-" for r in records)
    support.finish(faults, f"Biopython read {len(records)} PSL records ({minus} on the minus "
                           f"strand) with the coordinates of the raw columns")


if __name__ == "__main__":
    main()
