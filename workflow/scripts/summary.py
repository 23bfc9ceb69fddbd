"""Summary table of the workflow: one line per pair with its number of alignments, the bases of
each genome covered by at least one alignment and their share of the genome's letters (as vesk
counts them), and the mean identity of the alignments weighted by their alignment lengths.

Run by snakemake (script directive): snakemake.input.reports and snakemake.params.pairs are in
the same order, snakemake.input.lists holds <genome>.tsv of vesk --list-chunks for each genome.
Reads PSL (format 5, psl), BLAST-like tabular (format 2, blast6) and PAF reports.

With the one-to-one setting the figures are those of vesk's genome comparison summary of each
pair (vesk --summary, snakemake.input.summaries): the one-to-one alignments, the letters of each
genome they cover and the identity weighted by the letters of both genomes, as dnadiff gives
them, and two more columns, the breakpoints of each genome.
"""
import os
import sys

if "snakemake" in globals():
    sys.path.insert(0, snakemake.scriptdir)
from chunk_list import genome_letters  # noqa: E402

COLUMNS = ["query", "target", "alignments", "query_letters", "query_aligned", "query_share",
           "target_letters", "target_aligned", "target_share", "mean_identity"]


def psl_record(f):
    # Identity as vesk's tabular formats define it: mismatches and gap columns over the letters
    # of both sequences and the gap columns.
    mismatches, q_gaps, t_gaps = int(f[1]), int(f[5]), int(f[7])
    q_start, q_end, t_start, t_end = int(f[11]), int(f[12]), int(f[15]), int(f[16])
    gaps = q_gaps + t_gaps
    letters = (q_end - q_start) + (t_end - t_start)
    identity = 100.0 - 200.0 * (mismatches + gaps) / (gaps + letters)
    return f[9], q_start, q_end, f[13], t_start, t_end, identity, (letters + gaps) // 2


def blast_record(f):
    s_start, s_end = sorted((int(f[8]), int(f[9])))
    return f[0], int(f[6]) - 1, int(f[7]), f[1], s_start - 1, s_end, float(f[2]), int(f[3])


def paf_record(f):
    # vesk's PAF names the scanned second file the query and the indexed first file the target.
    block = int(f[10])
    return f[5], int(f[7]), int(f[8]), f[0], int(f[2]), int(f[3]), 100.0 * int(f[9]) / block, block


READERS = {"5": (psl_record, 21), "psl": (psl_record, 21), "2": (blast_record, 12),
           "blast6": (blast_record, 12), "paf": (paf_record, 12)}


def records(path, fmt):
    reader, columns = READERS[fmt]
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            # Header, track and comment lines have fewer columns or a non-numeric position.
            if len(fields) < columns or line.startswith(("#", "track")):
                continue
            try:
                yield reader(fields)
            except ValueError:
                continue


def covered(intervals):
    total, end = 0, None
    for start, stop in sorted(intervals):
        if end is None or start > end:
            total += stop - start
            end = stop
        elif stop > end:
            total += stop - end
            end = stop
    return total


def aligned_bases(by_chunk):
    return sum(covered(intervals) for intervals in by_chunk.values())


def summary_line(query, target, report, fmt, letters):
    q_cover, t_cover = {}, {}
    count, weight, weighted = 0, 0, 0.0
    for q_name, q_start, q_end, t_name, t_start, t_end, identity, length in records(report, fmt):
        count += 1
        q_cover.setdefault(q_name, []).append((q_start, q_end))
        t_cover.setdefault(t_name, []).append((t_start, t_end))
        weight += length
        weighted += identity * length
    q_aligned, t_aligned = aligned_bases(q_cover), aligned_bases(t_cover)
    q_letters, t_letters = letters[query], letters[target]
    return [query, target, str(count), str(q_letters), str(q_aligned),
            f"{100.0 * q_aligned / q_letters:.2f}", str(t_letters), str(t_aligned),
            f"{100.0 * t_aligned / t_letters:.2f}", f"{weighted / weight:.2f}" if weight else "NA"]


def one_to_one_line(query, target, path):
    with open(path) as f:
        figures = {r[0]: r[1:] for r in (l.rstrip("\n").split("\t") for l in f if not l.startswith("#"))}
    pick = lambda name, side: figures[name][side]
    return [query, target, pick("alignments", 0),
            pick("bases", 0), pick("aligned_bases", 0), pick("aligned_percent", 0),
            pick("bases", 1), pick("aligned_bases", 1), pick("aligned_percent", 1),
            pick("average_identity", 0), pick("breakpoints", 0), pick("breakpoints", 1)]


def write_summary(pairs, reports, lists, fmt, output, summaries=None):
    letters = {os.path.basename(p)[:-len(".tsv")]: genome_letters(p) for p in lists}
    partial = output + ".part"
    with open(partial, "w") as out:
        if summaries:
            out.write("\t".join(COLUMNS + ["query_breakpoints", "target_breakpoints"]) + "\n")
            for (query, target), path in zip(pairs, summaries):
                out.write("\t".join(one_to_one_line(query, target, path)) + "\n")
        else:
            out.write("\t".join(COLUMNS) + "\n")
            for (query, target), report in zip(pairs, reports):
                out.write("\t".join(summary_line(query, target, report, fmt, letters)) + "\n")
    os.replace(partial, output)


if "snakemake" in globals():
    write_summary([tuple(p) for p in snakemake.params.pairs], list(snakemake.input.reports),
                  list(snakemake.input.lists), snakemake.params.format, snakemake.output[0],
                  list(snakemake.input.summaries) if snakemake.params.one_to_one else None)
