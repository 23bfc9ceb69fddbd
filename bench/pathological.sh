#!/usr/bin/env bash
# Pathological inputs: each run must end in bounded time and memory (or with a clear error).
# Prints wall time, peak resident memory, exit status and report lines of each run.
# Usage: bench/pathological.sh [vesk binary] (default build/release/vesk)
set -uo pipefail
cd "$(dirname "$0")/.."
vesk=$(realpath "${1:-build/release/vesk}")
data=${VESK_SHARED_DATA:-$PWD/../shared/data}
work=$(mktemp -d /tmp/vesk-patho-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
open(f"{d}/polyA.fa", "w").write(">polyA\n" + "A" * 1000000 + "\n")
open(f"{d}/polyN.fa", "w").write(">polyN\n" + "N" * 1000000 + "\n")
r = random.Random(3)
with open(f"{d}/chunks.fa", "w") as f:
    for i in range(100000):
        f.write(f">c{i}\n{''.join(r.choice('ACGT') for _ in range(20))}\n")
s = "".join(r.choice("ACGT") for _ in range(200000))
open(f"{d}/random200k.fa", "w").write(">r\n" + s + "\n")
# A short query against a long text without any N: the scan must stay linear in the text.
bases = bytes.maketrans(bytes(range(256)), b"ACGT" * 64)
r2 = random.Random(5)
open(f"{d}/query5k.fa", "w").write(">q\n" + "".join(r2.choice("ACGT") for _ in range(5000)) + "\n")
with open(f"{d}/random100M.fa", "wb") as f:
    f.write(b">t\n")
    for _ in range(100):
        f.write(r2.randbytes(1000000).translate(bases) + b"\n")
PY
if [ -f "$data/trf_test_seqs.fa.gz" ]; then gzip -dc "$data/trf_test_seqs.fa.gz" > "$work/trf.fa"; fi

run() {
  local name=$1; shift
  local t0=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$vesk" "$@" > "$work/out" 2> "$work/err"
  local rc=$?
  local t1=$(date +%s.%N)
  printf '%-40s %8.2f s %8d MiB  status %d  %8d report lines\n' "$name" "$(echo "$t1 - $t0" | bc)" \
    $(( $(tail -1 "$work/rss") / 1024 )) "$rc" "$(wc -l < "$work/out")"
  grep -h -m2 '^\* Error' "$work/err" | cut -c1-160
}

cd "$work"
run "1 Mbp poly-A against itself" -d 3 polyA.fa
run "1 Mbp of N against itself" -d 3 polyN.fa
# Every first-file chunk is indexed alone and scans the whole second file: 1000 of the 100000
# chunks take about 280 s, so the full self comparison (about 8 hours) only runs on request.
head -2000 chunks.fa > chunks1000.fa
run "1000 chunks of 20 letters against 100000" -d 3 chunks1000.fa chunks.fa
[ -n "${VESK_PATHO_FULL:-}" ] && run "100000 chunks of 20 letters, self" -d 3 chunks.fa
run "5 kbp random query, 100 Mbp random text" -d 3 query5k.fa random100M.fa
run "poly-A against 100000 chunks" -d 3 polyA.fa chunks.fa
# The tandem-repeat file against itself needs more than 23 GB (killed) on the reference machine:
# run it with a memory limit (ulimit -v) so that it ends with an allocation error instead.
[ -f trf.fa ] && (ulimit -v $((16 << 20)); run "10 Mbp tandem repeats against itself (16 GiB)" -d 3 trf.fa)
# Extreme but accepted hit-criterion settings: rho 827239, delta 2343.
run "200 kbp random self, -m 73 -a 1 -i 100" -d 3 -m 73 -a 1 -i 100 random200k.fa
run "200 kbp random self, -p #" -d 3 -p "#" -r 0 random200k.fa
# Options that make the post-processing work grow with the scores or the window count: gaps too
# cheap for the scores (a free gap extension, scores raised without raising the gaps), refused
# at once on inputs this large with the -G costs that pass the same test, those advised costs
# (they must run as fast as the defaults), and window growth of one position per pass (refused).
if [ -f "$data/hpylori_G27.fa.gz" ] && [ -f "$data/hpylori_ELS37.fa.gz" ]; then
  gzip -dc "$data/hpylori_G27.fa.gz" > G27.fa
  gzip -dc "$data/hpylori_ELS37.fa.gz" > ELS37.fa
  run "H. pylori pair, -G -16,0" -d 0 -G -16,0 G27.fa ELS37.fa
  run "H. pylori pair, -C 20" -d 0 -C 20 G27.fa ELS37.fa
  run "H. pylori pair, -C 100" -d 0 -C 100 G27.fa ELS37.fa
  run "H. pylori pair, -C 20 -G -49,-13 (advised)" -d 0 -C 20 -G -49,-13 G27.fa ELS37.fa
  run "H. pylori pair, -C 100 -G -233,-59 (advised)" -d 0 -C 100 -G -233,-59 G27.fa ELS37.fa
  run "H. pylori pair, -w 1.0000001 -W 0,1000000" -d 0 -w 1.0000001 -W 0,1000000 G27.fa ELS37.fa
fi
