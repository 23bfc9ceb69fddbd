#!/usr/bin/env python3
"""Deterministic simulated benchmark with known truth.

For each GC content (50 %, 35 %) and each divergence (10, 20, 25, 30, 35 % substitutions) it writes
a pair of random backgrounds of about 1.5 Mbp each into which homologous segment pairs of 100 to
3000 bp are planted: the second copy carries substitutions at the given rate (transitions twice as
frequent as transversions) and short indels at a tenth of that rate; half of the pairs are
reverse-complemented in the second file. The truth table lists every pair.

Usage: simulate.py OUTDIR [--size 1500000] [--segments 56] [--seed 20261223]
Writes OUTDIR/sim_gc{GC}_d{DIV}_{a,b}.fa and OUTDIR/sim_gc{GC}_d{DIV}.truth.tsv.
"""
import argparse
import os
import random

TRANSITION = {"A": "G", "G": "A", "C": "T", "T": "C"}
TRANSVERSIONS = {"A": "CT", "G": "CT", "C": "AG", "T": "AG"}
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def background(rng, n, gc):
    weights = [(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2]
    return rng.choices("ACGT", weights=weights, k=n)


def mutate(rng, seq, rate, gc):
    out = []
    indel = rate / 10.0
    for c in seq:
        r = rng.random()
        if r < indel / 2:  # deletion of this letter
            continue
        if r < indel:  # insertion of 1-3 letters before it
            out.extend(background(rng, rng.randint(1, 3), gc))
        if rng.random() < rate:
            c = TRANSITION[c] if rng.random() < 2.0 / 3.0 else rng.choice(TRANSVERSIONS[c])
        out.append(c)
    return out


def write_fasta(path, name, seq):
    with open(path, "w") as f:
        f.write(f">{name}\n")
        for i in range(0, len(seq), 60):
            f.write("".join(seq[i:i + 60]) + "\n")


def make_pair(outdir, gc, div, size, segments, seed):
    rng = random.Random(f"{seed}-{gc}-{div}")
    frac = gc / 100.0
    lengths = [rng.randint(100, 3000) for _ in range(segments)]
    total = sum(lengths)
    if total * 2 > size:
        raise SystemExit("segments do not fit the background")
    # Segments are laid out in order along the first sequence and shuffled along the second,
    # separated by random background gaps.
    gaps_a = [rng.randint(500, 2 * (size - total) // segments) for _ in range(segments)]
    a, b = [], []
    order_b = list(range(segments))
    rng.shuffle(order_b)
    placed = {}
    for i, n in enumerate(lengths):
        a.extend(background(rng, gaps_a[i], frac))
        seg = background(rng, n, frac)
        placed[i] = (len(a), len(a) + n, seg)
        a.extend(seg)
    a.extend(background(rng, max(0, size - len(a)), frac))
    truth = []
    gap_b = max(500, (size - total) // segments)
    for i in order_b:
        start_a, end_a, seg = placed[i]
        b.extend(background(rng, rng.randint(500, gap_b), frac))
        copy = mutate(rng, seg, div / 100.0, frac)
        strand = "+" if i % 2 == 0 else "-"
        if strand == "-":
            copy = list("".join(copy).translate(COMPLEMENT)[::-1])
        truth.append((i, start_a, end_a, len(b), len(b) + len(copy), strand))
        b.extend(copy)
    b.extend(background(rng, max(0, size - len(b)), frac))
    stem = os.path.join(outdir, f"sim_gc{gc}_d{div}")
    write_fasta(stem + "_a.fa", f"simA_gc{gc}_d{div}", a)
    write_fasta(stem + "_b.fa", f"simB_gc{gc}_d{div}", b)
    with open(stem + ".truth.tsv", "w") as f:
        f.write("#id\ta_start\ta_end\tb_start\tb_end\tstrand\n")
        for row in sorted(truth):
            f.write("\t".join(map(str, row)) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("outdir")
    ap.add_argument("--size", type=int, default=1500000)
    ap.add_argument("--segments", type=int, default=56)
    ap.add_argument("--seed", type=int, default=20261223)
    ap.add_argument("--gc", type=int, nargs="*", default=[50, 35])
    ap.add_argument("--div", type=int, nargs="*", default=[10, 20, 25, 30, 35])
    args = ap.parse_args()
    os.makedirs(args.outdir, exist_ok=True)
    for gc in args.gc:
        for div in args.div:
            make_pair(args.outdir, gc, div, args.size, args.segments, args.seed)


if __name__ == "__main__":
    main()
