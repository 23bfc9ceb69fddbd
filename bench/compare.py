#!/usr/bin/env python3
"""Runs vesk and the tools people use instead on the same inputs, measures them and scores them.

Usage: compare.py [--runs 3] [--threads 4] [--work bench/work] [--vesk build/release/vesk]
                  [--skip-peers] [--vesk-options "..."] [--quick]

Datasets: H. pylori G27 against ELS37 and G27 against itself (../shared/data), and the simulated
pairs of simulate.py (GC 50 % and 35 %, 10 to 35 % divergence) with known truth.
For each tool and dataset: wall time, CPU time (user + system) and peak memory, the median of
--runs runs (GNU time). On the simulated pairs: segments detected (one alignment on the right
strand and diagonal covering at least half of the segment on both sides) and false alignments
(overlapping no planted pair; for tools with E-values only those with E < 1e-3 count).
Prints one table with vesk's ratio to each peer, all measured in this run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def sh(cmd, out=None, cwd=None):
    with open(out, "wb") if out else open(os.devnull, "wb") as f:
        return subprocess.run(cmd, stdout=f, stderr=subprocess.PIPE, cwd=cwd)


def timed(cmd, out, runs, cwd=None):
    """Median wall, CPU seconds and peak memory (MB) over `runs` runs of cmd."""
    walls, cpus, mems = [], [], []
    for _ in range(runs):
        tf = out + ".time"
        p = sh(["/usr/bin/time", "-f", "%e %U %S %M", "-o", tf] + cmd, out=out, cwd=cwd)
        if p.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)} failed: {p.stderr.decode()[-1500:]}")
        e, u, s, m = open(tf).read().split()[-4:]
        walls.append(float(e))
        cpus.append(float(u) + float(s))
        mems.append(int(m) / 1024.0)
    return statistics.median(walls), statistics.median(cpus), statistics.median(mems)


# ---- parsers: every alignment becomes (a_start, a_end, b_start, b_end, strand, evalue) ----------
# a is the first (indexed) file, b the second; 0-based half-open; strand of b relative to a.

def parse_blast_tab(path, query_is_b):
    rows = []
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        f = line.rstrip("\n").split("\t")
        qs, qe, ss, se, ev = int(f[6]), int(f[7]), int(f[8]), int(f[9]), float(f[10])
        strand = "+" if (qs <= qe) == (ss <= se) else "-"
        q0, q1 = min(qs, qe) - 1, max(qs, qe)
        s0, s1 = min(ss, se) - 1, max(ss, se)
        if query_is_b:
            rows.append((s0, s1, q0, q1, strand, ev))
        else:
            rows.append((q0, q1, s0, s1, strand, ev))
    return rows


def parse_lastz_general(path):
    rows = []
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        f = line.split()
        # name1 strand1 start1 end1 name2 strand2 start2+ end2+ score (1-based start? zero-based)
        rows.append((int(f[2]), int(f[3]), int(f[6]), int(f[7]), f[5], None))
    return rows


def parse_paf(path):
    rows = []
    for line in open(path):
        f = line.split("\t")
        if len(f) < 12:
            continue
        # query = b, target = a
        rows.append((int(f[7]), int(f[8]), int(f[2]), int(f[3]), f[4], None))
    return rows


# ---- scoring -------------------------------------------------------------------------------------

def read_truth(path):
    truth = []
    for line in open(path):
        if line.startswith("#"):
            continue
        i, a0, a1, b0, b1, strand = line.split()
        truth.append((int(a0), int(a1), int(b0), int(b1), strand))
    return truth


def overlap(x0, x1, y0, y1):
    return max(0, min(x1, y1) - max(x0, y0))


def on_diagonal(aln, seg):
    a0, a1, b0, b1, strand, _ = aln
    s0, s1, t0, t1, sstrand = seg
    tol = max(50, (s1 - s0) // 10)
    if strand == "+":
        return abs((b0 - a0) - (t0 - s0)) <= tol
    return abs((a0 + b1) - (s0 + t1)) <= tol


def score(rows, truth):
    detected = 0
    for seg in truth:
        s0, s1, t0, t1, strand = seg
        for aln in rows:
            if aln[4] != strand:
                continue
            if (overlap(aln[0], aln[1], s0, s1) * 2 >= s1 - s0 and
                    overlap(aln[2], aln[3], t0, t1) * 2 >= t1 - t0 and on_diagonal(aln, seg)):
                detected += 1
                break
    false = 0
    for aln in rows:
        if aln[5] is not None and aln[5] >= 1e-3:
            continue
        if not any(overlap(aln[0], aln[1], s[0], s[1]) and overlap(aln[2], aln[3], s[2], s[3])
                   for s in truth):
            false += 1
    return detected, false


# ---- tools ---------------------------------------------------------------------------------------

def tools(args):
    t = args.threads
    vesk = [args.vesk] + args.vesk_options.split()
    lst = {
        "vesk": dict(run=lambda a, b, w: vesk + ["-d", "2", a, b], parse=lambda p: parse_blast_tab(p, False)),
    }
    if args.skip_peers:
        return lst
    if shutil.which("blastn"):
        def blast(task):
            def run(a, b, w):
                db = os.path.join(w, os.path.basename(a) + ".blastdb")
                if not os.path.exists(db + ".nsq") and not os.path.exists(db + ".00.nsq"):
                    sh(["makeblastdb", "-in", a, "-dbtype", "nucl", "-out", db])
                return ["blastn", "-task", task, "-db", db, "-query", b, "-outfmt", "6",
                        "-num_threads", str(t), "-evalue", "10"]
            return dict(run=run, parse=lambda p: parse_blast_tab(p, True))
        lst["blastn"] = blast("blastn")
        lst["dc-megablast"] = blast("dc-megablast")
    if shutil.which("lastz"):
        fmt = "--format=general:name1,strand1,start1,end1,name2,strand2,start2+,end2+,score"
        lst["lastz"] = dict(run=lambda a, b, w: ["lastz", a, b, fmt], parse=parse_lastz_general)
        lst["lastz-sens"] = dict(run=lambda a, b, w: ["lastz", a, b, fmt, "--hspthresh=1800",
                                                      "--gappedthresh=2000"],
                                 parse=parse_lastz_general)
    if shutil.which("lastal"):
        def last_run(a, b, w):
            db = os.path.join(w, os.path.basename(a) + ".lastdb")
            if not os.path.exists(db + ".prj"):
                sh(["lastdb", "-P", str(t), db, a])
            return ["lastal", "-P", str(t), "-f", "BlastTab", db, b]
        lst["last"] = dict(run=last_run, parse=lambda p: parse_blast_tab(p, True))
    if shutil.which("minimap2"):
        lst["minimap2"] = dict(run=lambda a, b, w: ["minimap2", "-x", "asm20", "-t", str(t), a, b],
                               parse=parse_paf)
    return lst


def prepare(args):
    os.makedirs(args.work, exist_ok=True)
    data = os.path.join(ROOT, "..", "shared", "data")
    sets = []
    g27, els = os.path.join(args.work, "G27.fa"), os.path.join(args.work, "ELS37.fa")
    for src, dst in (("hpylori_G27.fa.gz", g27), ("hpylori_ELS37.fa.gz", els)):
        if not os.path.exists(dst) and os.path.exists(os.path.join(data, src)):
            subprocess.run(f"gzip -dc {os.path.join(data, src)} > {dst}", shell=True, check=True)
    if os.path.exists(g27) and os.path.exists(els):
        sets.append(("hpylori G27/ELS37", g27, els, None))
        if not args.quick:
            sets.append(("hpylori G27/G27", g27, g27, None))
    sim = os.path.join(args.work, "sim")
    if not os.path.exists(os.path.join(sim, "sim_gc35_d35.truth.tsv")):
        subprocess.run([sys.executable, os.path.join(HERE, "simulate.py"), sim], check=True)
    for gc in (50, 35):
        for div in (10, 20, 25, 30, 35):
            stem = os.path.join(sim, f"sim_gc{gc}_d{div}")
            sets.append((f"sim GC{gc} {div}%", stem + "_a.fa", stem + "_b.fa", stem + ".truth.tsv"))
    return sets


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--work", default=os.path.join(HERE, "work"))
    ap.add_argument("--vesk", default=os.path.join(ROOT, "build", "release", "vesk"))
    ap.add_argument("--vesk-options", default="")
    ap.add_argument("--skip-peers", action="store_true")
    ap.add_argument("--quick", action="store_true", help="H. pylori pair and simulated pairs only")
    ap.add_argument("--only", default="", help="comma-separated dataset name prefixes")
    ap.add_argument("--tools", default="", help="comma-separated tool names (vesk is always run)")
    args = ap.parse_args()
    sets = prepare(args)
    if args.only:
        sets = [s for s in sets if any(s[0].startswith(p) for p in args.only.split(","))]
    lst = tools(args)
    if args.tools:
        keep = set(args.tools.split(",")) | {"vesk"}
        lst = {k: v for k, v in lst.items() if k in keep}
    results = {}
    print(f"machine: {os.cpu_count()} cores; runs per measure: {args.runs}; threads: {args.threads}")
    for name, a, b, truth_path in sets:
        truth = read_truth(truth_path) if truth_path else None
        for tool, entry in lst.items():
            out = os.path.join(args.work, f"{tool}.{name.replace(' ', '_').replace('/', '-')}.out")
            runs = args.runs if truth is None else 1
            try:
                wall, cpu, mem = timed(entry["run"](a, b, args.work), out, runs)
            except RuntimeError as e:
                print(f"{tool} on {name}: {e}", file=sys.stderr)
                continue
            rows = entry["parse"](out)
            det, false = score(rows, truth) if truth else (None, None)
            results[(name, tool)] = (wall, cpu, mem, len(rows), det, false, len(truth) if truth else None)
    header = f"{'dataset':<20} {'tool':<13} {'wall s':>8} {'cpu s':>8} {'mem MB':>8} {'alns':>7} {'found':>7} {'false':>6} {'vesk/tool wall':>15}"
    print(header)
    print("-" * len(header))
    for name, *_ in sets:
        base = results.get((name, "vesk"))
        for tool in lst:
            r = results.get((name, tool))
            if not r:
                continue
            wall, cpu, mem, n, det, false, total = r
            ratio = f"{base[0] / wall:.2f}" if base and tool != "vesk" and wall > 0 else ""
            found = f"{det}/{total}" if det is not None else ""
            fal = str(false) if false is not None else ""
            print(f"{name:<20} {tool:<13} {wall:>8.2f} {cpu:>8.2f} {mem:>8.1f} {n:>7} {found:>7} {fal:>6} {ratio:>15}")


if __name__ == "__main__":
    main()
