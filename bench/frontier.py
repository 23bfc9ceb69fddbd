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
  --real adds the H. pylori and E. coli pairs of ../shared/data (time and memory only).
Prints a Markdown table; the raw rows go to WORK/frontier.tsv.
"""
import argparse
import concurrent.futures
import gzip
import os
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
        return [vesk, "--threads", str(t), "--quiet", "-d", "2"] + extra + [a, b]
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


def datasets(work, size, real, gcs):
    sim = os.path.join(work, f"sim{size}")
    sets = []
    for gc in gcs:
        for div in LEVELS:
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
    wall, cpu, mem = compare.timed(["taskset", "-c", cpus] + command, out, 1)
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
    ap.add_argument("--threads", default="1,4", help="1, 4 or both")
    args = ap.parse_args()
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
    sets = datasets(args.work, args.size, args.real, [int(g) for g in args.gc.split(",")])
    counts = [int(t) for t in args.threads.split(",")]
    singles, quads = [], []
    for label, div, a, b, truth in sets:
        for tool, (run, parse) in runs.items():
            for threads, cpus, queue in ((1, None, singles), (4, args.quad, quads)):
                if threads not in counts:
                    continue
                out = os.path.join(args.work, f"{tool}.{label.replace(' ', '_')}.{div}.t{threads}.out")
                queue.append([(label, div), (tool, threads, cpus, run(a, b, threads, args.work), parse,
                                             truth, out, counts == [4])])
    cores = args.single.split(",")
    for i, job in enumerate(singles):
        job[1] = job[1][:2] + (cores[i % len(cores)],) + job[1][3:]
    table = {}
    with concurrent.futures.ThreadPoolExecutor(len(cores) + 1) as pool:
        single_results = pool.map(measure, [j[1] for j in singles])
        quad_results = pool.submit(lambda: [measure(j[1]) for j in quads])
        for (key, _), r in zip(singles, single_results):
            table.setdefault(r[0], {}).setdefault(key, {})[1] = r
        for (key, _), r in zip(quads, quad_results.result()):
            table.setdefault(r[0], {}).setdefault(key, {})[4] = r
    write(table, sets, runs, args.work)


def write(table, sets, runs, work):
    sim_keys = [(l, d) for l, d, *_ in sets if d is not None]
    real_keys = [(l, d) for l, d, *_ in sets if d is None]
    with open(os.path.join(work, "frontier.tsv"), "w") as raw:
        for tool, cells in table.items():
            for (label, div), by in cells.items():
                for t, r in by.items():
                    raw.write(f"{tool}\t{label}\t{div}\t{t}\t{r[2]:.2f}\t{r[3]:.2f}\t{r[4]:.1f}\t{r[5]}\n")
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
