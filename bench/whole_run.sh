#!/usr/bin/env bash
# Whole-run figures of vesk on the H. pylori pair (G27 against ELS37, default options): wall
# time, CPU time and peak resident memory (best of N runs by wall time), and the growth when the
# second file is doubled (ELS37 written twice into one record). Timings on a busy machine vary
# a lot: compare binaries by running this script for each, one after the other.
# Usage: bench/whole_run.sh [VESK] [RUNS]   (defaults: build/release/vesk, 3)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
vesk=${1:-$here/build/release/vesk}
runs=${2:-3}
data=${VESK_SHARED_DATA:-}
if [ -z "$data" ]; then
  for d in "$here/../shared/data" "$here/../../shared/data"; do
    [ -d "$d" ] && data=$d && break
  done
fi
[ -f "$data/hpylori_G27.fa.gz" ] || { echo "H. pylori genomes not found (set VESK_SHARED_DATA)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gunzip -c "$data/hpylori_G27.fa.gz" >"$work/a.fa"
gunzip -c "$data/hpylori_ELS37.fa.gz" >"$work/b.fa"
{ echo ">ELS37x2"; for _ in 1 2; do grep -v '^>' "$work/b.fa"; done; } >"$work/b2.fa"

# Prints "wall user+sys peak_kb" of the fastest of $runs runs.
measure() {
  local best=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %U %S %M" -o "$work/t" "$vesk" "$@" >/dev/null 2>&1
    read -r wall user sys rss <"$work/t"
    line="$wall $(echo "$user + $sys" | bc) $rss"
    if [ -z "$best" ] || [ "$(echo "$wall < ${best%% *}" | bc)" = 1 ]; then best=$line; fi
  done
  echo "$best"
}

read -r w1 c1 m1 <<<"$(measure "$work/a.fa" "$work/b.fa")"
read -r w2 c2 m2 <<<"$(measure "$work/a.fa" "$work/b2.fa")"
printf 'G27 x ELS37     wall %6.2f s  cpu %6.2f s  peak %6d KB\n' "$w1" "$c1" "$m1"
printf 'G27 x ELS37x2   wall %6.2f s  cpu %6.2f s  peak %6d KB\n' "$w2" "$c2" "$m2"
printf 'growth          wall x%.2f  cpu x%.2f (target: at most x2.2)\n' \
  "$(echo "$w2 / $w1" | bc -l)" "$(echo "$c2 / $c1" | bc -l)"
printf 'machine         %s cores, load %s\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
