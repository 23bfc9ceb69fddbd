#!/bin/sh
# Builds the benchmarks and measures the key index and the hit scan on H. pylori G27 (query)
# against ELS37 (text): items/s are query positions indexed or text positions scanned per
# second (per strand), and the peak resident memory of one forward-strand scan.
# Usage: bench/scan_bench.sh [build-dir]
# The genomes are looked up in $VESK_SHARED_DATA, else in the shared data folder next to the
# repository (or next to its worktree folder); random related sequences stand in otherwise.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
data=${VESK_SHARED_DATA:-}
if [ -z "$data" ]; then
  for d in "$here/../shared/data" "$here/../../shared/data"; do
    [ -d "$d" ] && data=$d && break
  done
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target scan_bench >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -f "$data/hpylori_G27.fa.gz" ] && [ -f "$data/hpylori_ELS37.fa.gz" ]; then
  gunzip -c "$data/hpylori_G27.fa.gz" >"$tmp/query.fa"
  gunzip -c "$data/hpylori_ELS37.fa.gz" >"$tmp/text.fa"
  export VESK_BENCH_QUERY="$tmp/query.fa" VESK_BENCH_TEXT="$tmp/text.fa"
  echo "query: H. pylori G27, text: H. pylori ELS37"
else
  echo "shared data not found: using random related sequences"
fi
"$build/bench/scan_bench" --benchmark_min_time=0.01
echo
echo "Peak memory of one forward-strand scan (index, tables, chains; no report):"
/usr/bin/time -v "$build/bench/scan_bench" --benchmark_filter='BM_Assemble/0' \
  --benchmark_min_time=0.01 2>&1 >/dev/null | grep -E 'Maximum resident|Elapsed'
