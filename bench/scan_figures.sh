#!/usr/bin/env bash
# The figures that drive the scan's speed work, on the H. pylori pair (G27 against ELS37, default
# options): for each binary and core count (1, 2, 4; taskset -c 0, 0-1, 0-3 by default, --threads
# to match) the wall and CPU seconds and peak memory (/usr/bin/time), the seed hits and chains of
# the run (vesk's summary on standard error), and at one core the nanoseconds per seed hit of the
# scan (its CPU time in the summary over the hits); blastn -task blastn on the same CPUs in the
# same window gives the wall and CPU ratios (its database built beforehand, untimed). Runs are
# interleaved binary by binary, RUNS times each; the table shows the medians.
#
# Usage: bench/scan_figures.sh VESK [VESK2 ...]
#   RUNS=3  BENCH_CORES="1 2 4"  BENCH_CPUS="0" (first CPU of the pinned ranges)
#   BENCH_BLASTN=1 (0: no blastn rows)  VESK_SHARED_DATA (default ../shared/data)
# Raw figures, one line a run, go to $BENCH_OUT (default /tmp/vesk-scan-figures.tsv).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { sed -n '11,14p' "$0" >&2; exit 1; }
data=${VESK_SHARED_DATA:-$here/../shared/data}
runs=${RUNS:-3}
cores=${BENCH_CORES:-1 2 4}
cpu0=${BENCH_CPUS:-0}
use_blastn=${BENCH_BLASTN:-1}
raw=${BENCH_OUT:-/tmp/vesk-scan-figures.tsv}
command -v taskset >/dev/null || { echo "taskset is needed (util-linux)" >&2; exit 1; }
[ -f "$data/hpylori_G27.fa.gz" ] && [ -f "$data/hpylori_ELS37.fa.gz" ] ||
  { echo "H. pylori genomes not found in $data (set VESK_SHARED_DATA)" >&2; exit 1; }
work=$(mktemp -d /tmp/vesk-scan-figures-XXXXXX)
trap 'rm -rf "$work"' EXIT
gunzip -c "$data/hpylori_G27.fa.gz" >"$work/a.fa"
gunzip -c "$data/hpylori_ELS37.fa.gz" >"$work/b.fa"
if [ "$use_blastn" = 1 ]; then
  command -v blastn >/dev/null || { echo "blastn not found: BENCH_BLASTN=0 runs without it" >&2; exit 1; }
  makeblastdb -in "$work/a.fa" -dbtype nucl -out "$work/a.blast" >/dev/null
fi
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done

# One pinned run: prints "wall cpu peak_MB hits chains scan_s" (the last three "-" for blastn).
run_once() {  # name cpus threads
  local name=$1 cpus=$2 n=$3
  if [ "$name" = blastn ]; then
    taskset -c "$cpus" /usr/bin/time -f "%e %U %S %M" -o "$work/t" blastn -task blastn -db "$work/a.blast" \
      -query "$work/b.fa" -outfmt 6 -num_threads "$n" >"$work/out" 2>"$work/err"
    awk '{ printf "%.2f %.2f %.0f - - -\n", $1, $2 + $3, $4 / 1024 }' "$work/t"
    return
  fi
  taskset -c "$cpus" /usr/bin/time -f "%e %U %S %M" -o "$work/t" "$name" --threads "$n" "$work/a.fa" "$work/b.fa" \
    >"$work/out" 2>"$work/err"
  # The summary has one block per strand state: hits, chains and the scan's CPU time summed.
  local counts
  counts=$(awk '/# single hit  /{ h += $NF } /# chains built/{ c += $NF }
                /chain.\(\+\) cpu-time|ch.\/h.\(\+\) cpu-time/{ v = $(NF - 1); sub(/^total:/, "", v); sub(/s$/, "", v); s += v }
                END { printf "%d %d %.2f", h, c, s }' "$work/err")
  awk -v k="$counts" '{ printf "%.2f %.2f %.0f %s\n", $1, $2 + $3, $4 / 1024, k }' "$work/t"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names=()
[ "$use_blastn" = 1 ] && names+=(blastn)
names+=("${bins[@]}")
printf 'cores\ttool\trun\twall_s\tcpu_s\tpeak_MB\tseed_hits\tchains\tscan_cpu_s\n' >"$raw"
for c in $cores; do
  cpus=$cpu0
  [ "$c" -gt 1 ] && cpus="$cpu0-$((cpu0 + c - 1))"
  for r in $(seq "$runs"); do
    for name in "${names[@]}"; do
      read -r wall cpu peak hits chains scan < <(run_once "$name" "$cpus" "$c")
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$c" "$name" "$r" "$wall" "$cpu" "$peak" "$hits" "$chains" "$scan" >>"$raw"
    done
  done
done

echo "| cores | tool | wall s | CPU s | peak MB | seed hits | chains | scan ns / hit | wall / blastn | CPU / blastn |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for c in $cores; do
  bw=
  bc=
  for name in "${names[@]}"; do
    col() { awk -F'\t' -v c="$c" -v t="$name" -v k="$1" '$1 == c && $2 == t { print $k }' "$raw"; }
    wall=$(col 4 | median)
    cpu=$(col 5 | median)
    peak=$(col 6 | median)
    label=$name
    [ "$name" != blastn ] && label=$(basename "$name")
    if [ "$name" = blastn ]; then
      bw=$wall
      bc=$cpu
      echo "| $c | blastn | $wall | $cpu | $peak | | | | | |"
      continue
    fi
    hits=$(col 7 | head -1)
    chains=$(col 8 | head -1)
    per_hit=
    [ "$c" = 1 ] && per_hit=$(col 9 | median | awk -v h="$hits" '{ if (h > 0) printf "%.1f", $1 * 1e9 / h }')
    ratios="| |"
    [ -n "$bw" ] && ratios=$(awk -v w="$wall" -v c2="$cpu" -v bw="$bw" -v bc="$bc" 'BEGIN { printf "| %.2f | %.2f |", w / bw, c2 / bc }')
    echo "| $c | $label | $wall | $cpu | $peak | $hits | $chains | $per_hit $ratios"
  done
done
echo
echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC'), medians of $runs; raw figures in $raw"
