"""Warnings of the workflow: every warning that the vesk jobs of each pair wrote to their logs,
one line per warning with the pair and the job named, so that one file tells what to look at
(an -O limit reached, a composition correction, repeats followed only in part).

Columns: query, target, part (all, or the chunk number of the first file the job searched),
warning (the message between the quotes), detail (the indented line vesk writes under some
warnings, such as the new score threshold of the -O limit, or empty). Pairs come in the order
of the summary table, jobs in chunk order, the warnings of a job sorted.

Run by snakemake (script directive): snakemake.params.pairs and snakemake.input.lists as for the
summary table, snakemake.params.split says whether multi-chunk first files were searched one
chunk per job, snakemake.params.logs is the folder of the job logs.
"""
import os
import sys

if "snakemake" in globals():
    sys.path.insert(0, snakemake.scriptdir)
from chunk_list import read_chunk_list  # noqa: E402

COLUMNS = ["query", "target", "part", "warning", "detail"]
MARK = "* Warning : "


def parts(chunk_list, split):
    """The jobs of a pair whose first file has this chunk list, as the workflow made them."""
    _, chunks = read_chunk_list(chunk_list)
    if len(chunks) < 2 or not split:
        return ["all"]
    return [str(k) for k, searchable in chunks if searchable]


def log_warnings(path):
    """(warning, detail) for each warning of a log, in order."""
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    found = []
    for i, line in enumerate(lines):
        at = line.find(MARK)
        if at < 0:
            continue
        text = line[at + len(MARK):].rstrip()
        if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
            text = text[1:-1]
        following = lines[i + 1] if i + 1 < len(lines) else ""
        detail = following.strip() if following.startswith("  ") else ""
        found.append((text, detail))
    return found


def clean(field):
    return field.replace("\t", " ")


def write_warnings(pairs, lists, split, logs, output):
    by_genome = {os.path.basename(p)[:-len(".tsv")]: p for p in lists}
    partial = output + ".part"
    with open(partial, "w") as out:
        out.write("\t".join(COLUMNS) + "\n")
        for query, target in pairs:
            for part in parts(by_genome[query], split):
                log = os.path.join(logs, "search", query, target, f"{part}.log")
                if not os.path.exists(log):
                    continue
                # The strands of a job run at once and their warnings reach the log in either
                # order: sorted, the table is the same on every run.
                for text, detail in sorted(log_warnings(log)):
                    out.write("\t".join([query, target, part, clean(text), clean(detail)]) + "\n")
    os.replace(partial, output)


if "snakemake" in globals():
    write_warnings([tuple(p) for p in snakemake.params.pairs], list(snakemake.input.lists),
                   bool(snakemake.params.split), snakemake.params.logs, snakemake.output[0])
