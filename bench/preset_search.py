#!/usr/bin/env python3
"""Seed and preset search on simulated pairs with known truth.

Scores candidate option sets of vesk on the planted-segment pairs of simulate.py (GC 50 % and
35 %, 10 to 35 % divergence, 56 segments per pair): segments detected per divergence level at
E < 1e-3 (the detection rule of compare.py), false alignments at E < 1e-3 and the CPU seconds
of the whole set, one thread per run, each run pinned to one CPU. The runs of a candidate go to
the CPUs of --cpus in turn, several at once. Candidates are the named sets below, optionally
the peers (blastn, dc-megablast, one thread) and --random K seed pairs drawn with a fixed
random seed: two seeds of --weight matches each, spans within --span (--seeds seeds each), always starting and
ending with a match.

Usage: preset_search.py [--work DIR] [--vesk BIN] [--cpus 12,13,14] [--peers]
                        [--random K --weight 10 --span 14,19 --seed 20270102]
                        [--only NAME,...] [--levels 10,20,25,30,35]
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import compare  # noqa: E402  (the bench folder's scorer of detected segments)

DEFAULT_SEEDS = "###-#@-##@##,###--#-#--#-###"
CANDIDATES = {
    "defaults": [],
    "w20 a": ["-p", "####-#@-##@##,####--#-#--#-###"],
    "w20 b": ["-p", "###-#@-##@###,###--#-#--#-####"],
    "w20 c": ["-p", "###-#@-##@##,###--#-#--#-###", "-c", "2"],
    "w22 issue": ["-p", "###-#--#-#--##-###,##-#-#--###-#-###"],
    "w22 issue -m 32": ["-p", "###-#--#-#--##-###,##-#-#--###-#-###", "-m", "32"],
    "distant": ["-m", "32", "-G", "-18,-4"],
    "distant -c 1": ["-m", "32", "-G", "-18,-4", "-c", "1"],
    # The two best single 22-bit seeds of the second round (--random 20 --weight 11 --seeds 1
    # --span 14,22 --extra "-m 32").
    "w22 one a -m 32": ["-p", "###--#-##-#-###-#", "-m", "32"],
    "w22 one b -m 32": ["-p", "##-####-###--#---#", "-m", "32"],
    "w22 one a": ["-p", "###--#-##-#-###-#"],
    "w21 one -m 32": ["-p", "###--#-##-#-@##-#", "-m", "32"],
    # The best single 20-bit seed of the third round (--random 16 --weight 10 --seeds 1
    # --span 13,20 --extra "-m 32").
    "w21 one": ["-p", "###--#-##-#-@##-#"],
    "w21 one -m 28": ["-p", "###--#-##-#-@##-#", "-m", "28"],
    "w22 one a -m 28": ["-p", "###--#-##-#-###-#", "-m", "28"],
    "w20 one -m 32": ["-p", "##-##---#-###--##", "-m", "32"],
    "w20 one -m 30": ["-p", "##-##---#-###--##", "-m", "30"],
    "w20 one -m 32 -X 20": ["-p", "##-##---#-###--##", "-m", "32", "-X", "20"],
    # Towards lastz's sensitivity at 35 % (fourth round).
    "w20 one distant": ["-p", "##-##---#-###--##", "-m", "32", "-G", "-18,-4"],
    "w20 pair distant": ["-p", "##-##---#-###--##,#-##-####-#-#---#", "-m", "32", "-G", "-18,-4"],
    "w20 pair -m 32": ["-p", "##-##---#-###--##,#-##-####-#-#---#", "-m", "32"],
    "w20 pair -m 34": ["-p", "##-##---#-###--##,#-##-####-#-#---#", "-m", "34"],
    "w20 pair -m 33 -X 30": ["-p", "##-##---#-###--##,#-##-####-#-#---#", "-m", "33", "-X", "30"],
    "w20 pair -m 33": ["-p", "##-##---#-###--##,#-##-####-#-#---#", "-m", "33"],
    "w19 one distant": ["-p", "##-##---#-@##--##", "-m", "32", "-G", "-18,-4"],
}


def random_seed(rng, weight, lo, hi):
    span = rng.randint(max(lo, weight), hi)
    inner = rng.sample(range(1, span - 1), weight - 2)
    return "".join("#" if i in inner or i in (0, span - 1) else "-" for i in range(span))


def random_candidates(k, weight, span, seed, count):
    rng = random.Random(seed)
    lo, hi = map(int, span.split(","))
    found = {}
    while len(found) < k:
        seeds = ",".join(random_seed(rng, weight, lo, hi) for _ in range(count))
        found[f"r{weight} {seeds}"] = ["-p", seeds]
    return found


def datasets(work, levels):
    sim = os.path.join(work, "sim")
    if not os.path.exists(os.path.join(sim, "sim_gc35_d35.truth.tsv")):
        subprocess.run([sys.executable, os.path.join(HERE, "simulate.py"), sim], check=True)
    return [(gc, div, os.path.join(sim, f"sim_gc{gc}_d{div}")) for gc in (50, 35) for div in levels]


def peer_command(task, a, b, work):
    db = os.path.join(work, os.path.basename(a) + ".blastdb")
    if not os.path.exists(db + ".nsq"):
        compare.sh(["makeblastdb", "-in", a, "-dbtype", "nucl", "-out", db])
    return ["blastn", "-task", task, "-db", db, "-query", b, "-outfmt", "6", "-num_threads", "1",
            "-evalue", "10"]


def run_one(job):
    name, command, parse, truth_path, out, cpu = job
    wall, cpu_s, mem = compare.timed(["taskset", "-c", cpu] + command, out, 1)
    detected, false = compare.score(parse(out), compare.read_truth(truth_path))
    return name, detected, false, cpu_s, mem


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default="/tmp/vesk-presets")
    ap.add_argument("--vesk", default=os.path.join(ROOT, "build", "release", "vesk"))
    ap.add_argument("--cpus", default="12,13,14")
    ap.add_argument("--peers", action="store_true")
    ap.add_argument("--random", type=int, default=0)
    ap.add_argument("--weight", type=int, default=10)
    ap.add_argument("--span", default="14,19")
    ap.add_argument("--seeds", type=int, default=2, help="seeds per random candidate")
    ap.add_argument("--seed", type=int, default=20270102)
    ap.add_argument("--only", default="")
    ap.add_argument("--no-named", action="store_true", help="random candidates only")
    ap.add_argument("--extra", default="", help="options added to every vesk candidate")
    ap.add_argument("--levels", default="10,20,25,30,35")
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    levels = [int(x) for x in args.levels.split(",")]
    sets = datasets(args.work, levels)
    cands = {} if args.no_named else dict(CANDIDATES)
    cands.update(random_candidates(args.random, args.weight, args.span, args.seed, args.seeds))
    if args.only:
        cands = {k: v for k, v in cands.items() if k in args.only.split(",")}
    vesk_parse = lambda p: compare.parse_blast_tab(p, False)
    blast_parse = lambda p: compare.parse_blast_tab(p, True)
    jobs = []
    cpus = args.cpus.split(",")
    tools = [(k, lambda a, b, o=v: [args.vesk, "--threads", "1", "--quiet", "-d", "2"] + o
              + args.extra.split() + [a, b], vesk_parse) for k, v in cands.items()]
    if args.peers:
        tools += [(t, lambda a, b, t=t: peer_command(t, a, b, args.work), blast_parse)
                  for t in ("blastn", "dc-megablast")]
    for name, command, parse in tools:
        for gc, div, stem in sets:
            out = os.path.join(args.work, f"{abs(hash(name))}.gc{gc}_d{div}.out")
            jobs.append(((name, gc, div), command(stem + "_a.fa", stem + "_b.fa"), parse,
                         stem + ".truth.tsv", out, cpus[len(jobs) % len(cpus)]))
    rows = {}
    with concurrent.futures.ThreadPoolExecutor(len(cpus)) as pool:
        for (name, gc, div), det, false, cpu, mem in pool.map(run_one, jobs):
            r = rows.setdefault(name, dict(det={}, false=0, cpu=0.0, mem=0.0))
            r["det"][(gc, div)] = det
            r["false"] += false
            r["cpu"] += cpu
            r["mem"] = max(r["mem"], mem)
    head = " ".join(f"{d:>3}" for d in levels)
    print(f"| candidate | GC50 {head} | GC35 {head} | false | CPU s | MB |")
    print("|---|---|---|---|---|---|")
    for name, r in rows.items():
        per = [" ".join(f"{r['det'].get((gc, d), 0):>3}" for d in levels) for gc in (50, 35)]
        print(f"| {name} | {per[0]} | {per[1]} | {r['false']} | {r['cpu']:.1f} | {r['mem']:.0f} |")


if __name__ == "__main__":
    main()
