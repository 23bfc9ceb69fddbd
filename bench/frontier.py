#!/usr/bin/env python3
"""The speed-sensitivity frontier: vesk's defaults, every preset and the peers on the simulated
pairs of simulate.py (GC 50 % and 35 %, 10 to 35 % divergence, 56 planted segments per pair), at
one CPU and at four.

Each run is pinned with taskset: the one-CPU runs to one CPU each of --single (several at once,
one per CPU), the four-CPU runs one after the other to the CPUs of --quad, with each tool's
thread option set to match (vesk --threads, blastn -num_threads, lastdb/lastal -P, minimap2 -t;
lastz has one thread). The databases of blastn and LAST are built beforehand, untimed; vesk
builds its index inside the timed run. Detection follows compare.py: a segment is detected by
one alignment on its strand and diagonal covering half of it on both sides; false alignments
overlap no planted pair (with E < 1e-3 for tools that give E-values; lastz and minimap2 give
none, so all their alignments count). CPU is user + system seconds summed over the ten pairs,
wall the sum of wall seconds, memory the largest peak resident size (GNU time).

Usage: frontier.py [--work DIR] [--vesk BIN] [--size 1500000] [--single 8,9,10]
                   [--quad 11-14] [--tools defaults,fast,...,minimap2] [--real]
                   [--gc 50,35] [--div 10,20,25,30,35] [--threads 1,4] [--append]
  --real adds the H. pylori and E. coli pairs of ../shared/data (time and memory only).
  --append keeps the rows of WORK/frontier.tsv, skips the runs it already has, appends each new
  row as soon as its run ends (several batches may share one WORK, if they run different rows)
  and prints the table of every row in the file.
Prints a Markdown table; the raw rows go to WORK/frontier.tsv. vesk's messages (the forecast
warning, the seed-hit summary) are kept in each run's .out.err.
"""
import ast
import argparse
import concurrent.futures
import gzip
import os
from queue import Empty, Queue
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import compare  # noqa: E402  (the bench folder's scorer of detected segments)

LEVELS = (10, 20, 25, 30, 35)
VESK_SETS = ["defaults", "fast", "balanced", "sensitive", "distant"]
PEERS = ["blastn", "dc-megablast", "last", "lastz", "minimap2"]


def vesk_command(vesk, preset):
    def run(a, b, t, work):
        extra = [] if preset == "defaults" else ["--preset", preset]
        return [vesk, "--threads", str(t), "-d", "2"] + extra + [a, b]
    return run, lambda p: compare.parse_blast_tab(p, False)


def blast_db(a, work):
    db = os.path.join(work, os.path.basename(a) + ".blastdb")
    if not os.path.exists(db + ".nsq"):
        compare.sh(["makeblastdb", "-in", a, "-dbtype", "nucl", "-out", db])
    return db


def last_db(a, work):
    db = os.path.join(work, os.path.basename(a) + ".near")
    if not os.path.exists(db + ".prj"):
        compare.sh(["lastdb", "-uNEAR", "-P", "4", db, a])
    return db


LASTZ_FORMAT = "--format=general:name1,strand1,start1,end1,name2,strand2,start2+,end2+,score"
PEER_RUNS = {
    "blastn": (lambda a, b, t, w: ["blastn", "-task", "blastn", "-db", blast_db(a, w), "-query", b,
                                   "-outfmt", "6", "-num_threads", str(t), "-evalue", "10"],
               lambda p: compare.parse_blast_tab(p, True), "blastn"),
    "dc-megablast": (lambda a, b, t, w: ["blastn", "-task", "dc-megablast", "-db", blast_db(a, w),
                                         "-query", b, "-outfmt", "6", "-num_threads", str(t),
                                         "-evalue", "10"],
                     lambda p: compare.parse_blast_tab(p, True), "blastn"),
    "last": (lambda a, b, t, w: ["lastal", "-P", str(t), "-f", "BlastTab", last_db(a, w), b],
             lambda p: compare.parse_blast_tab(p, True), "lastal"),
    "lastz": (lambda a, b, t, w: ["lastz", a, b, LASTZ_FORMAT], compare.parse_lastz_general, "lastz"),
    "minimap2": (lambda a, b, t, w: ["minimap2", "-x", "asm20", "-t", str(t), a, b],
                 compare.parse_paf, "minimap2"),
}


def datasets(work, size, real, gcs, levels=LEVELS):
    sim = os.path.join(work, f"sim{size}")
    sets = []
    for gc in gcs:
        for div in levels:
            stem = os.path.join(sim, f"sim_gc{gc}_d{div}")
            if not os.path.exists(stem + ".truth.tsv"):
                subprocess.run([sys.executable, os.path.join(HERE, "simulate.py"), sim, "--size",
                                str(size), "--gc", str(gc), "--div", str(div)], check=True)
            sets.append((f"GC{gc}", div, stem + "_a.fa", stem + "_b.fa", stem + ".truth.tsv"))
    if real:
        data = os.environ.get("VESK_SHARED_DATA", os.path.join(ROOT, "..", "shared", "data"))
        for label, x, y in (("H. pylori", "hpylori_G27", "hpylori_ELS37"),
                            ("E. coli", "ecoli_MG1655", "ecoli_DH1")):
            paths = []
            for name in (x, y):
                src, dst = os.path.join(data, name + ".fa.gz"), os.path.join(work, name + ".fa")
                if os.path.exists(src) and not os.path.exists(dst):
                    with gzip.open(src, "rb") as f, open(dst, "wb") as g:
                        g.write(f.read())
                paths.append(dst)
            if all(os.path.exists(p) for p in paths):
                sets.append((label, None, paths[0], paths[1], None))
    return sets


def measure(job):
    tool, threads, cpus, command, parse, truth, out, solo = job
    # The shell execs the command with its stderr saved, so time measures the command itself.
    keep_err = ["sh", "-c", 'exec "$@" 2>"$0"', out + ".err"]
    wall, cpu, mem = compare.timed(keep_err + ["taskset", "-c", cpus] + command, out, 1)
    found = compare.score(parse(out), compare.read_truth(truth)) if truth and (threads == 1 or solo) else None
    return tool, threads, wall, cpu, mem, found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default="/tmp/vesk-frontier")
    ap.add_argument("--vesk", default=os.path.join(ROOT, "build", "release", "vesk"))
    ap.add_argument("--size", type=int, default=1500000)
    ap.add_argument("--single", default="8,9,10")
    ap.add_argument("--quad", default="11-14")
    ap.add_argument("--tools", default=",".join(VESK_SETS + PEERS))
    ap.add_argument("--real", action="store_true")
    ap.add_argument("--gc", default="50,35", help="GC levels of the simulated pairs")
    ap.add_argument("--div", default=",".join(map(str, LEVELS)), help="divergence levels to run")
    ap.add_argument("--threads", default="1,4", help="1, 4 or both")
    ap.add_argument("--append", action="store_true", help="add to WORK/frontier.tsv, skip its rows")
    args = ap.parse_args()
    tsv = os.path.join(args.work, "frontier.tsv")
    os.makedirs(args.work, exist_ok=True)
    vesk = os.path.abspath(args.vesk)
    runs = {}
    for tool in args.tools.split(","):
        if tool in PEER_RUNS:
            run, parse, binary = PEER_RUNS[tool]
            if not shutil.which(binary):
                print(f"{tool}: {binary} not installed, skipped", file=sys.stderr)
                continue
            runs[tool] = (run, parse)
        else:
            runs[tool] = vesk_command(vesk, tool)
    sets = datasets(args.work, args.size, args.real, [int(g) for g in args.gc.split(",")],
                    [int(d) for d in args.div.split(",")])
    counts = [int(t) for t in args.threads.split(",")]
    done = read_rows(tsv) if args.append else {}
    singles, quads = [], []
    for label, div, a, b, truth in sets:
        for tool, (run, parse) in runs.items():
            for threads, cpus, queue in ((1, None, singles), (4, args.quad, quads)):
                if threads not in counts or (label, div) in done.get(tool, {}).get(threads, {}):
                    continue
                out = os.path.join(args.work, f"{tool}.{label.replace(' ', '_')}.{div}.t{threads}.out")
                queue.append([(label, div), (tool, threads, cpus, run(a, b, threads, args.work), parse,
                                             truth, out, counts == [4])])
    cores = args.single.split(",")
    table = {}
    waiting = Queue()
    for job in singles:
        waiting.put(job)

    def record(key, job):
        r = measure(job)
        table.setdefault(r[0], {}).setdefault(key, {})[r[1]] = r
        if args.append:
            with open(tsv, "a") as raw:
                raw.write(row(r[0], key, r))

    def single_cpu(core):  # one run at a time on each CPU of --single
        while True:
            try:
                key, job = waiting.get_nowait()
            except Empty:
                return
            record(key, job[:2] + (core,) + job[3:])
    with concurrent.futures.ThreadPoolExecutor(len(cores) + 1) as pool:
        workers = [pool.submit(single_cpu, core) for core in cores]
        workers.append(pool.submit(lambda: [record(key, job) for key, job in quads]))
        for w in workers:
            w.result()
    if args.append:
        table, sets, runs = read_rows(tsv), None, None
    write(table, sets, runs, args.work, not args.append)


def row(tool, key, r):
    return f"{tool}\t{key[0]}\t{key[1]}\t{r[1]}\t{r[2]:.2f}\t{r[3]:.2f}\t{r[4]:.1f}\t{r[5]}\n"


def read_rows(tsv):
    """The table of the rows of a frontier.tsv, a missing file giving an empty one."""
    table = {}
    if os.path.exists(tsv):
        for line in open(tsv):
            tool, label, div, t, wall, cpu, mem, found = line.rstrip("\n").split("\t")
            key, t = (label, None if div == "None" else int(div)), int(t)
            r = (tool, t, float(wall), float(cpu), float(mem), ast.literal_eval(found))
            table.setdefault(tool, {}).setdefault(key, {})[t] = r
    return table


def write(table, sets, runs, work, rewrite=True):
    if sets is None:  # the table read back from the file: its own keys and tools
        keys = sorted({k for cells in table.values() for k in cells}, key=str)
        sets = [k + (None,) for k in keys]
        runs = [t for t in VESK_SETS + PEERS if t in table]
    sim_keys = [(l, d) for l, d, *_ in sets if d is not None]
    real_keys = [(l, d) for l, d, *_ in sets if d is None]
    if rewrite:
        with open(os.path.join(work, "frontier.tsv"), "w") as raw:
            for tool, cells in table.items():
                for key, by in cells.items():
                    for r in by.values():
                        raw.write(row(tool, key, r))
    print("| tool | GC50 detected 10/20/25/30/35 % | GC35 detected | false | CPU s 1 / 4 CPUs "
          "| wall s 1 / 4 CPUs | peak MB |")
    print("|---|---|---|---|---|---|---|")
    for tool in runs:
        cells = table.get(tool, {})
        det = {k: r[5] for k in sim_keys if k in cells for r in cells[k].values() if r[5]}
        per = [" ".join(str(det[(gc, d)][0]) if (gc, d) in det else "-" for d in LEVELS)
               for gc in ("GC50", "GC35")]
        false = sum(v[1] for v in det.values())

        def total(t, i):
            have = [cells[k][t][i] for k in sim_keys if k in cells and t in cells[k]]
            return f"{sum(have):.1f}" if have else "-"
        mem = max((cells[k][t][4] for k in sim_keys if k in cells for t in cells[k]), default=0)
        print(f"| {tool} | {per[0]} | {per[1]} | {false} | {total(1, 3)} / {total(4, 3)} "
              f"| {total(1, 2)} / {total(4, 2)} | {mem:.0f} |")
    for key in real_keys:
        print(f"\n| {key[0]} pair | CPU s 1 / 4 CPUs | wall s 1 / 4 CPUs | peak MB |\n|---|---|---|---|")
        for tool in runs:
            by = table.get(tool, {}).get(key, {})
            if 1 in by and 4 in by:
                print(f"| {tool} | {by[1][3]:.1f} / {by[4][3]:.1f} | {by[1][2]:.1f} / {by[4][2]:.1f} "
                      f"| {max(by[1][4], by[4][4]):.0f} |")


if __name__ == "__main__":
    main()
