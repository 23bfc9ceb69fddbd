#!/usr/bin/env bash
# Job status for snakemake --cluster-status: success or failed once the job has written its exit
# status, running while its process lives, failed when it died without a status (killed).
set -euo pipefail
jobs="${VESK_LOCAL_JOBS:-.snakemake/local-jobs}"
id="$1"
if [ -f "$jobs/$id.status" ]; then
  if [ "$(cat "$jobs/$id.status")" = 0 ]; then echo success; else echo failed; fi
elif [ -f "$jobs/$id.pid" ] && kill -0 "$(cat "$jobs/$id.pid")" 2> /dev/null; then
  echo running
elif [ -f "$jobs/$id.status" ]; then
  # The job ended between the two tests above.
  if [ "$(cat "$jobs/$id.status")" = 0 ]; then echo success; else echo failed; fi
else
  echo failed
fi
