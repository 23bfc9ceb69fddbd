#!/usr/bin/env bash
# A gene and a bacterial genome searched against a genome-sized simulated text (by default 24
# chunks of 130 Mbp, 3.12 Gbp, GC 41 %) holding mutated copies of stretches of both at known
# places: wall time, CPU time and peak memory of each run, and how many copies were found.
# The genome runs with GENOME_OPTIONS (default --preset fast: the defaults take about eight
# times longer), the query with QUERY_OPTIONS (default none).
# With FORMS=1 the query also runs at one thread on the text compressed (gzip -1) and read
# through a pipe.
# Usage: bench/big_text.sh [VESK] ; environment: CHUNKS, LENGTH, THREADS ("1 3"), CPUS (0-2),
# WORK (a folder with room for the text, default /tmp/vesk_big_text; deleted at the end unless
# KEEP=1), DATA (../shared/data).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
vesk="${1:-$root/build/release/vesk}"
chunks="${CHUNKS:-24}"
length="${LENGTH:-130000000}"
threads="${THREADS:-1 3}"
cpus="${CPUS:-0-2}"
query_options="${QUERY_OPTIONS:-}"
genome_options="${GENOME_OPTIONS:---preset fast}"
work="${WORK:-/tmp/vesk_big_text}"
data="${DATA:-$root/../shared/data}"
mkdir -p "$work"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

# The 10 kbp query: E. coli MG1655 from position 1,000,000; the 5 Mbp genome: the first 5 Mbp
# of the K. pneumoniae HS11286 chromosome.
python3 - "$data" "$work" <<'PY'
import gzip, sys
data, work = sys.argv[1:]
def first_record(name):
    seq = []
    with gzip.open(f"{data}/{name}", "rt") as f:
        next(f)
        for line in f:
            if line.startswith(">"):
                break
            seq.append(line.strip())
    return "".join(seq)
def write(path, name, s):
    with open(path, "w") as f:
        f.write(f">{name}\n")
        f.writelines(s[i:i + 80] + "\n" for i in range(0, len(s), 80))
write(f"{work}/query.fa", "ecoli_10k", first_record("ecoli_MG1655.fa.gz")[1_000_000:1_010_000])
write(f"{work}/genome.fa", "kpneumoniae_5M", first_record("kpneumoniae_HS11286.fa.gz")[:5_000_000])
PY

g++ -O2 -std=c++20 "$root/bench/big_text.cpp" -o "$work/big_text"
if [ ! -s "$work/text.fa" ]; then
  /usr/bin/time -f "text written: %e s, peak %M KB" "$work/big_text" "$work/text.fa" "$work/truth.tsv" \
    "$chunks" "$length" 0.41 1 "$work/query.fa:4:2000" "$work/genome.fa:8:5000"
fi
echo "text: $(stat -c %s "$work/text.fa") bytes, $chunks chunks of $length letters"

# A planted copy is found when an alignment of its source lies on its chunk and covers at least
# half of it.
found() {
  python3 - "$work/truth.tsv" "$1" "$2" <<'PY'
import sys
truth, report, source = sys.argv[1:]
hits = [l.split("\t") for l in open(report) if l.strip()]
rows = [l.rstrip("\n").split("\t") for l in open(truth)][1:]
rows = [r for r in rows if r[3].endswith(source)]
found = 0
for chunk, start, end, *_ in rows:
    s, e = int(start), int(end)
    for h in hits:
        ts, te = sorted((int(h[8]), int(h[9])))
        if h[1] == chunk and min(e, te) - max(s + 1, ts) + 1 >= (e - s) / 2:
            found += 1
            break
print(f"{found}/{len(rows)}")
PY
}

# Runs vesk on CPUS with the given arguments into "$out" and prints one line of figures.
measure() {
  local label="$1" source="$2"
  shift 2
  /usr/bin/time -f "%e %U %S %M %x" -o "$work/time" taskset -c "$cpus" "$@" 2>"$work/stderr" || true
  read -r wall user sys peak status <"$work/time"
  printf "%-40s status %s, wall %s s, CPU %.1f s, peak %s KB, %s alignments, planted found %s\n" \
    "$label" "$status" "$wall" "$(echo "$user + $sys" | bc)" "$peak" "$(wc -l <"$out" 2>/dev/null || echo 0)" \
    "$(found "$out" "$source")"
  grep -v "^\s*$" "$work/stderr" | head -5 || true
}

for side in query genome; do
  options="$query_options"
  [ "$side" = genome ] && options="$genome_options"
  for t in $threads; do
    out="$work/$side.t$t.blast6"
    measure "$side $options threads $t:" "$side.fa" \
      "$vesk" "$work/$side.fa" "$work/text.fa" $options --format blast6 --threads "$t" -o "$out"
  done
done

if [ "${FORMS:-0}" = 1 ]; then
  [ -s "$work/text.fa.gz" ] || gzip -1 -c "$work/text.fa" >"$work/text.fa.gz"
  out="$work/query.gz.blast6"
  measure "query threads 1, gzip text:" query.fa \
    "$vesk" "$work/query.fa" "$work/text.fa.gz" $query_options --format blast6 --threads 1 -o "$out"
  out="$work/query.pipe.blast6"
  measure "query threads 1, text through a pipe:" query.fa \
    sh -c "cat '$work/text.fa' | '$vesk' '$work/query.fa' - $query_options --format blast6 --threads 1 -o '$out'"
fi
