#!/usr/bin/env bash
# CI extras after the three test configurations: a short smoke run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "== fuzz smoke runs"
bash fuzz/run_fuzz.sh "${VESK_FUZZ_SECONDS:-30}"
