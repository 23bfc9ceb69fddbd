#!/usr/bin/env bash
# Reader throughput and peak memory: builds a small driver against the release library and reads
# a generated 96-Mbase multi-FASTA file (plain and gzip) plus any files given as arguments.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cmake --preset release >/dev/null && cmake --build --preset release --target vesk_core >/dev/null
g++ -O2 -std=c++20 -I"$root/src" "$root/bench/read_fasta.cpp" "$root/build/release/libvesk_core.a" \
  -lz -lpthread -o "$work/read_fasta"
python3 - "$work/big.fa" <<'PY'
import random, sys
random.seed(1)
with open(sys.argv[1], "w") as f:
    for k in range(4):
        f.write(">c%d\n" % k)
        s = "".join(random.choice("ACGT") for _ in range(2_000_000)) * 12
        f.write("\n".join(s[i:i + 60] for i in range(0, len(s), 60)) + "\n")
PY
gzip -k -1 "$work/big.fa"
for f in "$work/big.fa" "$work/big.fa.gz" "$@"; do
  /usr/bin/time -f "  peak memory %M KB" "$work/read_fasta" "$f"
done
