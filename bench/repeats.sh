#!/usr/bin/env bash
# Repeat-rich input benchmark: the 10 Mbp tandem-repeat file against itself (vesk, minimap2
# -x asm20, LAST), and a simulated repeat-rich genome pair beside the same pair without repeats
# (vesk: time, memory, share of the unique sequence covered by correct aligned blocks).
#
# Usage: bench/repeats.sh [VESK]   (default build/release/vesk)
# Environment: CORES (default 2,3), the cores every run is pinned to with taskset, so that the
# tools are compared on the same cores in one time window; VESK_SHARED_DATA as for the tests.
# Prints one table row per run: wall s, CPU s (user + system), peak RSS MiB, exit status, and
# alignments (or the covered share).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
vesk=${1:-$here/build/release/vesk}
cores=${CORES:-2,3}
data=${VESK_SHARED_DATA:-}
if [ -z "$data" ]; then
  for d in "$here/../shared/data" "$here/../../shared/data"; do [ -d "$d" ] && data=$d && break; done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure NAME OUT CMD...: runs CMD pinned, standard output into OUT, and prints its figures.
measure() {
  local name=$1 out=$2
  shift 2
  local status=0
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" taskset -c "$cores" "$@" >"$out" 2>"$work/stderr" || status=$?
  # A failed command's figures follow a status line of their own.
  read -r wall user sys rss < <(tail -1 "$work/time")
  printf '%-40s %8.2f %8.2f %8d %4d' "$name" "$wall" "$(echo "$user + $sys" | bc)" $((rss / 1024)) "$status"
}

echo "machine: $(nproc) cores visible, pinned to $cores; $(date -u +%Y-%m-%dT%H:%MZ)"
printf '%-40s %8s %8s %8s %4s %s\n' run wall_s cpu_s rss_MiB exit result
if [ -f "$data/trf_test_seqs.fa.gz" ]; then
  gunzip -c "$data/trf_test_seqs.fa.gz" >"$work/trf.fa"
  measure "vesk -d 0 (tandem repeats, self)" "$work/v.out" "$vesk" -d 0 "$work/trf.fa"
  echo " $(grep -c '^\*' "$work/v.out" || true) alignments"
  measure "vesk --max-occurrences 64 -d 0" "$work/v64.out" "$vesk" --max-occurrences 64 -d 0 "$work/trf.fa"
  echo " $(grep -c '^\*' "$work/v64.out" || true) alignments"
  if command -v tantan >/dev/null; then
    tantan -w 200 "$work/trf.fa" >"$work/trf.masked.fa"
    measure "vesk -l -d 0 (after tantan -w 200)" "$work/vl.out" "$vesk" -l -d 0 "$work/trf.masked.fa"
    echo " $(grep -c '^\*' "$work/vl.out" || true) alignments"
  fi
  if command -v minimap2 >/dev/null; then
    measure "minimap2 -x asm20" "$work/m.paf" minimap2 -x asm20 -t 2 "$work/trf.fa" "$work/trf.fa"
    echo " $(wc -l <"$work/m.paf") alignments"
  fi
  if command -v lastal >/dev/null; then
    # lastdb sorts the suffixes of the exact repeat, which can take very long: bounded here.
    measure "lastdb -uNEAR (at most 300 s)" "$work/ldb.out" timeout 300 lastdb -uNEAR "$work/trfdb" "$work/trf.fa"
    echo
    if [ -f "$work/trfdb.prj" ]; then
      measure "lastal (default -m 10)" "$work/l.maf" timeout 300 lastal -P 2 "$work/trfdb" "$work/trf.fa"
      echo " $(grep -c '^a ' "$work/l.maf" || true) alignments"
    fi
  fi
else
  echo "trf_test_seqs.fa.gz not found: tandem-repeat runs skipped"
fi

python3 "$here/bench/repeat_pair.py" "$work/pair"
for kind in norep rep; do
  measure "vesk -d 5 simulated pair, $kind" "$work/$kind.psl" "$vesk" -d 5 "$work/pair/${kind}_a.fa" "$work/pair/${kind}_b.fa"
  echo " $(python3 "$here/bench/repeat_coverage.py" "$work/pair/segments.tsv" "$work/$kind.psl" "$kind") % unique covered"
done
measure "vesk --max-occurrences 16, rep" "$work/rep16.psl" "$vesk" --max-occurrences 16 -d 5 "$work/pair/rep_a.fa" "$work/pair/rep_b.fa"
echo " $(python3 "$here/bench/repeat_coverage.py" "$work/pair/segments.tsv" "$work/rep16.psl" rep) % unique covered"
