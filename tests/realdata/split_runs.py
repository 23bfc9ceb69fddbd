#!/usr/bin/env python3
"""A run split per first-file chunk equals the whole run.

Usage: split_runs.py VESK_BINARY FIRST.fa[.gz] SECOND.fa[.gz] [vesk options...]

Takes the chunks and the search space from `vesk --list-chunks`, runs `-S k --search-space N`
for every searchable chunk k, and compares the shard reports, concatenated in chunk order with
the report header written once, with the whole run (same options, no --search-space) byte for
byte, in every format given with -d or --format (each one a separate comparison).
Without the fixed search space the shards must differ (their E-values shrink with the chunk),
or the comparison would show nothing. Exits 0 when all agree, 1 otherwise, 77 when an input
file is missing.
"""
import os
import subprocess
import sys

HEADER_LINES = {"0": 0, "1": 0, "2": 1, "3": 1, "4": 1, "5": 0}


def run(vesk, args):
    p = subprocess.run([vesk] + args, capture_output=True, timeout=1800)
    if p.returncode != 0:
        raise RuntimeError(f"vesk {' '.join(args)}: status {p.returncode}\n"
                           f"{p.stderr.decode('latin-1')[-2000:]}")
    return p.stdout


def list_chunks(vesk, first, second):
    """(searchable chunk numbers of the first file, search space) as vesk reports them."""
    chunks, space = [], None
    for line in run(vesk, ["--list-chunks", first, second]).decode().splitlines():
        fields = line.split("\t")
        if fields[0] == "chunk" and fields[1] == "1" and fields[4] == "1":
            chunks.append(int(fields[2]))
        elif fields[0] == "search-space":
            space = fields[3]
    return chunks, space


def merged_shards(vesk, first, second, options, chunks, space, header_lines):
    parts = []
    for i, k in enumerate(chunks):
        extra = ["--search-space", space] if space else []
        lines = run(vesk, options + ["-S", str(k)] + extra + [first, second]).splitlines(True)
        parts.extend(lines if i == 0 else lines[header_lines:])
    return b"".join(parts)


def report_forms(options):
    """(options without any -d, [(report option list, header lines)]): each -d value given, or
    the --format given, or the default format."""
    forms, base, i = [], [], 0
    while i < len(options):
        if options[i] == "-d":
            forms.append((["-d", options[i + 1]], HEADER_LINES[options[i + 1]]))
            i += 2
        elif options[i] == "--format":
            forms.append((options[i:i + 2], 1 if options[i + 1] == "maf" else 0))
            i += 2
        else:
            base.append(options[i])
            i += 1
    return base, forms or [([], 0)]


def compare_split(vesk, first, second, options):
    """Error text, or None when every shard merge equals the whole run."""
    chunks, space = list_chunks(vesk, first, second)
    if len(chunks) < 2:
        return f"{first} has {len(chunks)} searchable chunk(s): nothing to split"
    base, forms = report_forms(options)
    problems, wholes = [], []
    for form, header in forms:
        opts = base + form
        whole = run(vesk, opts + [first, second])
        wholes.append(whole)
        merged = merged_shards(vesk, first, second, opts, chunks, space, header)
        name = " ".join(form) or "default format"
        if merged != whole:
            a, b = whole.splitlines(), merged.splitlines()
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            problems.append(f"{name}: shards differ from the whole run at line {at + 1} "
                            f"({len(a)} lines whole, {len(b)} merged)")
        elif whole.count(b"\n") <= header:
            problems.append(f"{name}: the whole run found nothing, the comparison shows nothing")
    form, header = forms[0]
    if merged_shards(vesk, first, second, base + form, chunks, None, header) == wholes[0]:
        problems.append("shards without --search-space equal the whole run: the check is blind")
    return "\n".join(problems) or None


def main():
    vesk, first, second, options = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    for path in (first, second):
        if not os.path.exists(path):
            print(f"SKIP: {path} is absent")
            sys.exit(77)
    problem = compare_split(vesk, first, second, options)
    if problem:
        print("FAIL: " + problem)
        sys.exit(1)
    print("shards merged equal the whole run")


if __name__ == "__main__":
    main()
