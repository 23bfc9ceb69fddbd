#!/usr/bin/env bash
# Cost per core: vesk against blastn, dc-megablast, LAST and minimap2 on 1, 2, 4 and all CPUs,
# each tool pinned to the same CPUs (taskset -c 0, 0-1, 0-3, all) with its own thread option set
# to match (vesk --threads, blastn -num_threads, lastal -P, minimap2 -t), on the H. pylori,
# E. coli and Klebsiella pairs; then the growth rows: vesk with the second file doubled and
# quadrupled, whose CPU time should grow at most x2.2 and x4.5.
# Wall and CPU (user + sys) seconds and peak resident memory come from /usr/bin/time. The
# databases of blastn and LAST are built once per pair beforehand, untimed; vesk builds its index
# inside the timed run. One run per cell: on a shared machine, compare within one run only.
#
# Usage: bench/cores.sh [VESK] (default build/release/vesk)
#   BENCH_PAIRS="hpylori ecoli kpneumoniae"  pairs to run     BENCH_CORES="1 2 4 all"
#   BENCH_TOOLS="blastn vesk dc-megablast last minimap2" (blastn first: the ratios need it)
#   BENCH_GROWTH="hpylori"  pairs of the growth rows (default: the pairs run; empty: none)     BENCH_TIMEOUT=900 (s per run)
#   VESK_SHARED_DATA  folder of the genomes (default ../shared/data)
# Prints a Markdown table; the raw figures go to $BENCH_OUT (default /tmp/vesk-cores.tsv).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
vesk=$(realpath "${1:-$here/build/release/vesk}")
data=${VESK_SHARED_DATA:-$here/../shared/data}
pairs=${BENCH_PAIRS:-hpylori ecoli kpneumoniae}
cores=${BENCH_CORES:-1 2 4 all}
tools=${BENCH_TOOLS:-blastn vesk dc-megablast last minimap2}
limit=${BENCH_TIMEOUT:-900}
growth_pairs=${BENCH_GROWTH-$pairs}
raw=${BENCH_OUT:-/tmp/vesk-cores.tsv}
[ -x "$vesk" ] || { echo "no vesk binary at $vesk" >&2; exit 1; }
command -v taskset >/dev/null || { echo "taskset is needed (util-linux)" >&2; exit 1; }
work=$(mktemp -d /tmp/vesk-cores-XXXXXX)
trap 'rm -rf "$work"' EXIT

all_cpus=$(taskset -pc $$ | sed 's/.*: //')
ncpu=$(nproc)
cpu_list() { case $1 in 1) echo 0 ;; all) echo "$all_cpus" ;; *) echo "0-$(($1 - 1))" ;; esac; }
threads() { [ "$1" = all ] && echo "$ncpu" || echo "$1"; }

declare -A first=([hpylori]=hpylori_G27 [ecoli]=ecoli_MG1655 [kpneumoniae]=kpneumoniae_HS11286)
declare -A second=([hpylori]=hpylori_ELS37 [ecoli]=ecoli_DH1 [kpneumoniae]=kpneumoniae_MGH78578)

# Runs a command pinned to CPU list $2 under /usr/bin/time; prints wall, CPU and peak MB.
measure() {
  local out=$1 cpus=$2
  shift 2
  if ! timeout "$limit" taskset -c "$cpus" /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" \
      >"$out" 2>"$work/stderr"; then
    echo "timeout-or-error - -"
    return
  fi
  awk '{ printf "%.1f %.1f %.0f\n", $1, $2 + $3, $4 / 1024 }' "$work/time"
}

run_tool() {  # tool pair a b n cpus
  local tool=$1 pair=$2 a=$3 b=$4 n=$5 cpus=$6 db=$work/$2
  case $tool in
    vesk) measure "$work/out" "$cpus" "$vesk" --threads "$n" -d 2 "$a" "$b" ;;
    blastn) measure "$work/out" "$cpus" blastn -task blastn -db "$db.blast" -query "$b" -outfmt 6 -num_threads "$n" ;;
    dc-megablast) measure "$work/out" "$cpus" blastn -task dc-megablast -db "$db.blast" -query "$b" -outfmt 6 -num_threads "$n" ;;
    last) measure "$work/out" "$cpus" lastal -P "$n" "$db.last" "$b" ;;
    minimap2) measure "$work/out" "$cpus" minimap2 -t "$n" -x asm10 "$a" "$b" ;;
  esac
}

printf 'pair\tcores\ttool\twall_s\tcpu_s\tpeak_MB\treport_lines\n' >"$raw"
echo "| pair | cores | tool | wall s | CPU s | peak MB | wall / blastn | CPU / blastn | peak / blastn |"
echo "|---|---|---|---|---|---|---|---|---|"
for pair in $pairs; do
  a=$work/$pair.a.fa b=$work/$pair.b.fa
  if [ ! -f "$data/${first[$pair]}.fa.gz" ] || [ ! -f "$data/${second[$pair]}.fa.gz" ]; then
    echo "| $pair | - | (genomes not found in $data) | | | | | | |"
    continue
  fi
  gunzip -c "$data/${first[$pair]}.fa.gz" >"$a"
  gunzip -c "$data/${second[$pair]}.fa.gz" >"$b"
  makeblastdb -in "$a" -dbtype nucl -out "$work/$pair.blast" >/dev/null
  lastdb -uNEAR "$work/$pair.last" "$a"
  for c in $cores; do
    n=$(threads "$c")
    cpus=$(cpu_list "$c")
    declare -A ref=()
    for tool in $tools; do
      read -r wall cpu peak < <(run_tool "$tool" "$pair" "$a" "$b" "$n" "$cpus")
      lines=$(wc -l <"$work/out")
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$pair" "$c" "$tool" "$wall" "$cpu" "$peak" "$lines" >>"$raw"
      [ "$tool" = blastn ] && ref=([wall]=$wall [cpu]=$cpu [peak]=$peak)
      ratios="| | "
      if [ "$tool" != blastn ] && [ -n "${ref[wall]:-}" ] && [ "${ref[wall]}" != timeout-or-error ] &&
        [ "$wall" != timeout-or-error ]; then
        ratios=$(awk -v w="$wall" -v c="$cpu" -v p="$peak" -v bw="${ref[wall]}" -v bc="${ref[cpu]}" \
          -v bp="${ref[peak]}" 'BEGIN { printf "%.2f | %.2f | %.2f", w / bw, c / bc, p / bp }')
      fi
      echo "| $pair | $c | $tool | $wall | $cpu | $peak | $ratios |"
    done
  done
done

# Growth with the second file: CPU time of vesk on 4 CPUs, second file once, twice, four times.
echo
echo "| pair (4 CPUs) | second file | wall s | CPU s | peak MB | CPU growth |"
echo "|---|---|---|---|---|---|"
for pair in $growth_pairs; do
  a=$work/$pair.a.fa b=$work/$pair.b.fa
  [ -f "$a" ] || continue
  base=
  for k in 1 2 4; do
    : >"$work/$pair.b$k.fa"
    for _ in $(seq "$k"); do cat "$b" >>"$work/$pair.b$k.fa"; done
    read -r wall cpu peak < <(measure "$work/out" 0-3 "$vesk" --threads 4 -d 2 "$a" "$work/$pair.b$k.fa")
    [ -z "$base" ] && base=$cpu
    growth=$(awk -v c="$cpu" -v b="$base" 'BEGIN { if (b > 0) printf "x%.2f", c / b }')
    printf '%s\tgrowth-x%s\tvesk\t%s\t%s\t%s\t-\n' "$pair" "$k" "$wall" "$cpu" "$peak" >>"$raw"
    echo "| $pair | x$k | $wall | $cpu | $peak | $growth |"
  done
done
echo
echo "machine: $(nproc) CPUs available ($(grep -c ^processor /proc/cpuinfo) online), $(date -u '+%Y-%m-%d %H:%M UTC'); raw figures in $raw"
