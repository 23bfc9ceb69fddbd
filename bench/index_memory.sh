#!/usr/bin/env bash
# Index memory per letter: one random first file of one chunk (50 and 300 Mbp by default, fixed
# seed) searched against a small random second file (1 Mbp); peak resident memory from
# /usr/bin/time, given per letter of the first file. The second file is small so that the peak is
# that of the index side.
#
# Usage: bench/index_memory.sh [VESK ...]   (default build/release/vesk; several binaries are run
#   one after the other on the same files, e.g. /tmp/vesk_base build/release/vesk)
# Environment: SIZES (Mbp, default "50 300"), THREADS (default 1), CORES (taskset list, default 0-3),
#   EXTRA (more vesk options), KEEP=1 keeps the files in $WORK (default a fresh /tmp folder).
# Prints one Markdown row per run: binary, size, threads, wall s, CPU s, peak MiB, bytes a letter.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$here/build/release/vesk"
sizes=${SIZES:-50 300}
threads=${THREADS:-1}
cores=${CORES:-0-3}
work=${WORK:-$(mktemp -d /tmp/vesk-indexmem-XXXXXX)}
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

# random_fasta FILE MBP SEED: one record of MBP million random letters, the same for a given seed.
random_fasta() {
  [ -s "$1" ] && return
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
path, mbp, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
table = bytes(b"ACGT"[i & 3] for i in range(256))
with open(path, "wb") as out:
    out.write(b">random_%d_Mbp seed %d\n" % (mbp, seed))
    left = mbp * 1000000
    while left:
        n = min(left, 6000000)
        block = rng.randbytes(n).translate(table)
        for i in range(0, n, 60):
            out.write(block[i:i + 60] + b"\n")
        left -= n
PY
}

random_fasta "$work/second.fa" 1 7
echo "| binary | first file | threads | wall s | CPU s | peak MiB | bytes a letter |"
echo "|---|---|---|---|---|---|---|"
for size in $sizes; do
  random_fasta "$work/first_$size.fa" "$size" 20270102
  for vesk in "$@"; do
    # shellcheck disable=SC2086
    taskset -c "$cores" /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
      "$vesk" --threads "$threads" ${EXTRA:-} "$work/first_$size.fa" "$work/second.fa" >"$work/out" 2>"$work/err" ||
      { echo "| $vesk | $size Mbp | failed: $(tail -1 "$work/err") |"; continue; }
    read -r wall user sys rss <"$work/time"
    awk -v b="$vesk" -v s="$size" -v t="$threads" -v w="$wall" -v u="$user" -v y="$sys" -v r="$rss" 'BEGIN {
      printf "| %s | %s Mbp | %s | %.1f | %.1f | %.0f | %.1f |\n", b, s, t, w, u + y, r / 1024, r * 1024 / (s * 1e6) }'
  done
done
