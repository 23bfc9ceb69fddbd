#!/usr/bin/env python3
"""One vesk job of the workflow: the whole pair, or one chunk of the first file (-S), with the
search space of the whole pair (the product of the two letter counts of vesk --list-chunks).

Usage: search_part.py --vesk VESK --part all|K --threads N --lists FIRST.tsv SECOND.tsv
                      --output REPORT [--summary SUMMARY] -- [vesk options] FIRST SECOND

The report is written next to REPORT under a name of this job's own and renamed when vesk has
succeeded, so REPORT never holds a partial report; on failure nothing is left behind. The same holds for
the genome comparison summary of --summary.
"""
import argparse
import os
import subprocess
import sys

from chunk_list import genome_letters


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vesk", required=True)
    parser.add_argument("--part", required=True)
    parser.add_argument("--threads", required=True)
    parser.add_argument("--lists", nargs=2, required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--summary")
    parser.add_argument("rest", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    rest = args.rest[1:] if args.rest[:1] == ["--"] else args.rest
    space = genome_letters(args.lists[0]) * genome_letters(args.lists[1])
    select = [] if args.part == "all" else ["-S", args.part]
    partial = f"{args.output}.part"
    summary = [f"{args.summary}.part"] if args.summary else []
    command = ([args.vesk] + rest[:-2] + select + ["--search-space", str(space), "--threads",
               args.threads, "-o", partial] + (["--summary"] + summary if summary else []) + rest[-2:])
    print(" ".join(command), file=sys.stderr, flush=True)
    status = subprocess.run(command).returncode
    if status != 0:
        for path in [partial] + summary:
            if os.path.exists(path):
                os.remove(path)
        sys.exit(f"vesk ended with status {status}")
    if summary:
        os.replace(summary[0], args.summary)
    os.replace(partial, args.output)


if __name__ == "__main__":
    main()
