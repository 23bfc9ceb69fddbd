#!/usr/bin/env bash
# Times vesk-dotplot on a generated PSL report and prints the peak memory.
# Usage: tools/bench/dotplot_bench.sh [path/to/vesk-dotplot] [alignments]
# Reference (release build, 15-core machine): 500000 one-block alignments, 50 MB of PSL,
# about 1 s and 30 MB peak memory; the SVG is about 14 MB.
set -euo pipefail
tool=${1:-build/release/tools/vesk-dotplot}
count=${2:-500000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$count" > "$work/in.psl" <<'PY'
import random, sys
random.seed(1)
for _ in range(int(sys.argv[1])):
    n = random.randint(50, 500)
    a, b = random.randint(0, 10**7 - n), random.randint(0, 10**7 - n)
    print(f"{n}\t0\t0\t0\t0\t0\t0\t0\t+\tc1\t10000000\t{a}\t{a+n}\tc2\t10000000\t{b}\t{b+n}"
          f"\t1\t{n},\t{a},\t{b},")
PY
echo "input: $(wc -c < "$work/in.psl") bytes, $count alignments"
/usr/bin/time -f "time %e s, peak memory %M KB" "$tool" -o "$work/out.svg" "$work/in.psl"
echo "output: $(wc -c < "$work/out.svg") bytes"
