#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined sanitizers) and runs each for the given
# number of seconds (default 30) on a copy of its seed corpus in fuzz/corpus/<target>.
# Usage: fuzz/run_fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESK_FUZZ=ON -DVESK_SANITIZE=address -DBUILD_TESTING=OFF >/dev/null
# The machine is shared: at most four compile jobs unless FUZZ_BUILD_JOBS says otherwise.
cmake --build build/fuzz -j "${FUZZ_BUILD_JOBS:-4}" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    [ "$n" = fuzz_support ] || targets+=("${n#fuzz_}")
  done
fi
status=0
for t in "${targets[@]}"; do
  work=build/fuzz/fuzz/corpus-$t
  mkdir -p "$work"
  cp -n fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  extra=()
  # The whole search reads options first and sequences after them: let inputs reach a few
  # kilobases at once instead of growing slowly from a few bytes.
  [ "$t" = search ] && extra=(-max_len=8192 -len_control=0)
  echo "== fuzzing $t for ${seconds}s"
  if ! (cd build/fuzz/fuzz && ASAN_OPTIONS=detect_leaks=1 ./fuzz_"$t" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=4096 -close_fd_mask=3 -print_final_stats=1 "${extra[@]}" "corpus-$t" \
        > "fuzz-$t.log" 2>&1); then
    echo "fuzz target $t found a problem: see build/fuzz/fuzz/fuzz-$t.log" >&2
    tail -50 "build/fuzz/fuzz/fuzz-$t.log" >&2
    status=1
  fi
  # Executions per second, so that a slowdown of a target shows at once.
  grep -aE '^stat::number_of_executed_units|^stat::average_exec_per_sec|^Done' "build/fuzz/fuzz/fuzz-$t.log" || true
done
exit $status
