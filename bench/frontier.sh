#!/usr/bin/env bash
# The speed-sensitivity frontier table: vesk's defaults, every preset, blastn, dc-megablast,
# LAST (-uNEAR), lastz and minimap2 (-x asm20) on simulated planted-segment pairs at two GC
# levels, at one CPU and four (taskset), with the segments detected per divergence level, false
# alignments at E < 1e-3, CPU, wall and peak memory. Builds vesk (release) first.
# Usage: bench/frontier.sh [frontier.py options: --size 16000000, --real, --single 8,9,10,
#                           --quad 11-14, --tools defaults,fast,..., --gc 50,35, --div 30,35,
#                           --threads 1,4, --append]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j 4 >/dev/null
exec python3 bench/frontier.py "$@"
