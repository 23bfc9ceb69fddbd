#!/usr/bin/env bash
# Report regression check for speed work: regenerates a fixed set of reports and compares them
# byte for byte (cmp) with a saved reference directory, so that an optimisation can be shown to
# leave every report unchanged.
#
# Usage: bench/regression_check.sh [--record] REFDIR [VESK]
#   --record  write the reports into REFDIR instead of comparing (run once, before a change)
#   VESK      the binary to check (default: build/release/vesk)
#
# Reports: the H. pylori pair (G27 against ELS37) in formats 1 and 5, with -c 1 and with -r 1;
# G27 against itself in format 2; the simulated GC-50 % pair at 30 % divergence in format 5;
# examples/ in all six formats. The genomes are looked up in $VESK_SHARED_DATA, else in the shared
# data folder next to the repository (or next to its worktree folder); the cases that need them
# are skipped with a note when they are absent.
# Exit status: 0 when every report matches, 1 when one differs or is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
record=0
if [ "${1:-}" = "--record" ]; then record=1; shift; fi
[ $# -ge 1 ] || { sed -n '5,8p' "$0" >&2; exit 1; }
ref=$1
vesk=${2:-$here/build/release/vesk}
[ -x "$vesk" ] || { echo "no vesk binary at $vesk" >&2; exit 1; }

data=${VESK_SHARED_DATA:-}
if [ -z "$data" ]; then
  for d in "$here/../shared/data" "$here/../../shared/data"; do
    [ -d "$d" ] && data=$d && break
  done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work/out
mkdir -p "$out"

# Runs vesk with the given arguments and keeps standard output under the name $1.
run() {
  local name=$1
  shift
  if ! "$vesk" "$@" >"$out/$name" 2>"$work/stderr"; then
    echo "vesk failed for $name:" >&2
    tail -5 "$work/stderr" >&2
    exit 1
  fi
  echo "  $name"
}

echo "generating reports with $vesk"
ex=$here/examples
for d in 0 1 2 3 4 5; do run "examples_d$d" -d "$d" "$ex/g27_pieces.fa" "$ex/els37_pieces.fa"; done

if [ -n "$data" ] && [ -f "$data/hpylori_G27.fa.gz" ] && [ -f "$data/hpylori_ELS37.fa.gz" ]; then
  gunzip -c "$data/hpylori_G27.fa.gz" >"$work/G27.fa"
  gunzip -c "$data/hpylori_ELS37.fa.gz" >"$work/ELS37.fa"
  a=$work/G27.fa b=$work/ELS37.fa
  run hpylori_d1 -d 1 "$a" "$b"
  run hpylori_d5 -d 5 "$a" "$b"
  run hpylori_c1 -c 1 "$a" "$b"
  run hpylori_r1 -r 1 "$a" "$b"
  run g27_self_d2 -d 2 "$a"
else
  echo "  (H. pylori genomes not found: their cases are skipped)"
fi

python3 "$here/bench/simulate.py" "$work/sim" --gc 50 --div 30 >/dev/null
run sim_gc50_d30_d5 -d 5 "$work/sim/sim_gc50_d30_a.fa" "$work/sim/sim_gc50_d30_b.fa"

if [ "$record" = 1 ]; then
  mkdir -p "$ref"
  cp "$out"/* "$ref"/
  echo "reference recorded in $ref"
  exit 0
fi

status=0
for f in "$out"/*; do
  name=$(basename "$f")
  if [ ! -f "$ref/$name" ]; then
    echo "MISSING reference $name"
    status=1
  elif cmp -s "$f" "$ref/$name"; then
    echo "same     $name"
  else
    echo "DIFFERS  $name ($(cmp "$f" "$ref/$name" 2>&1 | head -1))"
    status=1
  fi
done
[ "$status" = 0 ] && echo "all reports identical" || echo "REPORTS DIFFER"
exit "$status"
