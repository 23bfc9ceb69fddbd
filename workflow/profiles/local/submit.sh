#!/usr/bin/env bash
# Local job submission for snakemake --cluster: starts the job script (the last argument) as a
# background process in a session of its own, with its output in <jobs>/<id>.log, and prints the
# job id. When the job ends, its exit status is written to <jobs>/<id>.status (renamed into
# place, so status.sh never reads half a file). <jobs> is .snakemake/local-jobs of the working
# directory, or $VESK_LOCAL_JOBS.
set -euo pipefail
jobscript="${!#}"
jobs="${VESK_LOCAL_JOBS:-.snakemake/local-jobs}"
mkdir -p "$jobs"
id="$(date +%s%N)-$$"
setsid /bin/sh -c 'echo $$ > "$2.pid.part"; mv "$2.pid.part" "$2.pid"
  /bin/sh "$1" > "$2.log" 2>&1; echo $? > "$2.status.part"; mv "$2.status.part" "$2.status"' \
  local-job "$jobscript" "$jobs/$id" < /dev/null > /dev/null 2>&1 &
# The job writes its own process id (the leader of its session), so that status.sh and
# cancel.sh find it whether or not setsid had to fork; the id is printed once it is there.
for _ in $(seq 100); do [ -f "$jobs/$id.pid" ] && break; sleep 0.05; done
echo "$id"
