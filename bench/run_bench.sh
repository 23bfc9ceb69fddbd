#!/usr/bin/env bash
# Whole-run benchmark of vesk against the tools people use instead.
# 1. installs the peers from Debian when missing (as root), 2. builds vesk (release),
# 3. prepares the datasets (H. pylori pair from ../shared/data, simulated pairs), 4. runs and
# scores every tool, 5. prints the table with vesk's ratio to each peer.
# Usage: bench/run_bench.sh [compare.py options, e.g. --runs 5 --quick --skip-peers]
set -euo pipefail
cd "$(dirname "$0")/.."
peers=(ncbi-blast+ lastz last-align minimap2 time)
missing=()
for p in "${peers[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "peers missing (install with apt-get): ${missing[*]}; they are skipped" >&2
  fi
fi
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
exec python3 bench/compare.py "$@"
