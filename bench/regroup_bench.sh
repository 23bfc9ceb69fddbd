#!/usr/bin/env bash
# Builds the release library and times regrouping on synthetic record lists of growing size, to
# show that the cost grows about linearly with the number of records.
#   usage: bench/regroup_bench.sh [sizes...]   (default: 50000 100000 200000 400000)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target vesk_core >/dev/null
out=build/release/regroup_bench
g++ -std=c++20 -O2 -Wall -Wextra -Isrc bench/regroup_bench.cpp build/release/libvesk_core.a -lz -lpthread -o "$out"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(50000 100000 200000 400000)
for n in "${sizes[@]}"; do "$out" "$n"; done
