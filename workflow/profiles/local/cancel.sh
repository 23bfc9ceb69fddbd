#!/usr/bin/env bash
# Job cancellation for snakemake --cluster-cancel: ends each job's session (the job script and
# every process it started), by the process id recorded at submission.
jobs="${VESK_LOCAL_JOBS:-.snakemake/local-jobs}"
for id in "$@"; do
  if [ -f "$jobs/$id.pid" ]; then kill -TERM -- "-$(cat "$jobs/$id.pid")" 2> /dev/null || true; fi
done
