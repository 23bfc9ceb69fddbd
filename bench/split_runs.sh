#!/usr/bin/env bash
# Cost of splitting a run per first-file chunk (what the workflow does for a multi-chunk first
# file): the whole run against its -S k shards with the fixed search space, run one after the
# other on the same pinned cores, with wall time, CPU time and peak resident memory of each.
# Every shard reads both files again and indexes only its chunk, so the sum of the shards'
# CPU time over the whole run's is the overhead of splitting; the largest shard bounds the wall
# time of a split run on enough machines.
# Usage: bench/split_runs.sh [VESK] [CORES] [FIRST SECOND]
#   defaults: build/release/vesk, cores 0-3, the Klebsiella pair (7 chunks against 6)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
vesk=${1:-$here/build/release/vesk}
cores=${2:-0-3}
data=${VESK_SHARED_DATA:-$here/../shared/data}
first=${3:-$data/kpneumoniae_HS11286.fa.gz}
second=${4:-$data/kpneumoniae_MGH78578.fa.gz}
[ -f "$first" ] && [ -f "$second" ] || { echo "input files not found (set VESK_SHARED_DATA)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "wall cpu peak_kb" of one pinned run.
measure() {
  taskset -c "$cores" /usr/bin/time -f "%e %U %S %M" -o "$work/t" "$vesk" -d 2 -s 70 "$@" \
    >"$work/out" 2>/dev/null
  read -r wall user sys rss <"$work/t"
  echo "$wall $(echo "$user + $sys" | bc) $rss"
}

"$vesk" --list-chunks "$first" "$second" >"$work/list"
space=$(awk -F'\t' '$1 == "search-space" { print $4 }' "$work/list")
chunks=$(awk -F'\t' '$1 == "chunk" && $2 == 1 && $5 == 1 { print $3 }' "$work/list")

read -r W C M <<<"$(measure "$first" "$second")"
printf 'whole run        wall %7.2f s  cpu %7.2f s  peak %8d KB\n' "$W" "$C" "$M"
sum_wall=0 sum_cpu=0 max_wall=0 max_rss=0
for k in $chunks; do
  read -r w c m <<<"$(measure -S "$k" --search-space "$space" "$first" "$second")"
  printf 'shard -S %-3s     wall %7.2f s  cpu %7.2f s  peak %8d KB\n' "$k" "$w" "$c" "$m"
  sum_wall=$(echo "$sum_wall + $w" | bc) sum_cpu=$(echo "$sum_cpu + $c" | bc)
  [ "$(echo "$w > $max_wall" | bc)" = 1 ] && max_wall=$w
  [ "$m" -gt "$max_rss" ] && max_rss=$m
done
printf 'shards, summed   wall %7.2f s  cpu %7.2f s  (cpu x%.2f of the whole run)\n' \
  "$sum_wall" "$sum_cpu" "$(echo "$sum_cpu / $C" | bc -l)"
printf 'largest shard    wall %7.2f s (x%.2f of the whole run), peak %d KB (x%.2f)\n' \
  "$max_wall" "$(echo "$max_wall / $W" | bc -l)" "$max_rss" "$(echo "$max_rss / $M" | bc -l)"
