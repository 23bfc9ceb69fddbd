#!/usr/bin/env python3
"""Simulated repeat-rich genome pair with known truth, and the same pair without its repeats.

The first genome is random unique sequence (UNIQUE bp, 40 segments) with transposon-like families
(several kbp consensus, hundreds of copies, each copy 5-20 % divergent from its consensus) and
satellite arrays (171-bp units) inserted between and inside the segments. The second genome is
the unique sequence with 10 % substitutions (so unique positions keep their offsets within each
segment), with new copies of the same families and satellites inserted at other places.

Usage: repeat_pair.py OUTDIR [--unique 4000000] [--seed 19]
Writes OUTDIR/{rep,norep}_{a,b}.fa and OUTDIR/segments.tsv (segment, start in rep_a, start in
rep_b, start in norep_a/norep_b, length), all 0-based.
"""
import argparse
import os
import random


def mutate(rng, seq, rate):
    s = list(seq)
    for i in range(len(s)):
        if rng.random() < rate:
            s[i] = rng.choice("ACGT".replace(s[i], ""))
    return "".join(s)


def repeats(rng, families, satellites, copies):
    out = []
    for consensus in families:
        for _ in range(copies):
            out.append(mutate(rng, consensus, rng.uniform(0.05, 0.20)))
    for unit in satellites:
        out.append("".join(mutate(rng, unit, 0.03) for _ in range(rng.randint(50, 150))))
    rng.shuffle(out)
    return out


def write(path, name, seq):
    with open(path, "w") as f:
        f.write(">" + name + "\n")
        for i in range(0, len(seq), 80):
            f.write(seq[i:i + 80] + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--unique", type=int, default=4000000)
    ap.add_argument("--seed", type=int, default=19)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    nseg = 40
    seglen = a.unique // nseg
    unique = ["".join(rng.choices("ACGT", k=seglen)) for _ in range(nseg)]
    families = ["".join(rng.choices("ACGT", k=n)) for n in (2500, 4000, 6000)]
    satellites = ["".join(rng.choices("ACGT", k=171)) for _ in range(8)]
    mutated = [mutate(rng, u, 0.10) for u in unique]
    rows = []
    seq_a, seq_b, seq_na, seq_nb = [], [], [], []
    pos_a = pos_b = pos_n = 0
    rep_a = repeats(rng, families, satellites, 100)
    rep_b = repeats(rng, families, satellites, 100)
    # Repeats go between the segments, at different places in the two genomes.
    slots_a = [sorted(rng.sample(range(nseg + 1), k=1)) for _ in rep_a]
    slots_b = [sorted(rng.sample(range(nseg + 1), k=1)) for _ in rep_b]
    between_a = [[] for _ in range(nseg + 1)]
    between_b = [[] for _ in range(nseg + 1)]
    for r, s in zip(rep_a, slots_a):
        between_a[s[0]].append(r)
    for r, s in zip(rep_b, slots_b):
        between_b[s[0]].append(r)
    for k in range(nseg + 1):
        for r in between_a[k]:
            seq_a.append(r)
            pos_a += len(r)
        for r in between_b[k]:
            seq_b.append(r)
            pos_b += len(r)
        if k == nseg:
            break
        rows.append((k, pos_a, pos_b, pos_n, seglen))
        seq_a.append(unique[k])
        seq_b.append(mutated[k])
        seq_na.append(unique[k])
        seq_nb.append(mutated[k])
        pos_a += seglen
        pos_b += seglen
        pos_n += seglen
    os.makedirs(a.outdir, exist_ok=True)
    write(os.path.join(a.outdir, "rep_a.fa"), "rep_a", "".join(seq_a))
    write(os.path.join(a.outdir, "rep_b.fa"), "rep_b", "".join(seq_b))
    write(os.path.join(a.outdir, "norep_a.fa"), "norep_a", "".join(seq_na))
    write(os.path.join(a.outdir, "norep_b.fa"), "norep_b", "".join(seq_nb))
    with open(os.path.join(a.outdir, "segments.tsv"), "w") as f:
        for r in rows:
            f.write("\t".join(map(str, r)) + "\n")


if __name__ == "__main__":
    main()
