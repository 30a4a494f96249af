#!/usr/bin/env bash
# build-jobs.sh [CORES MEM_AVAILABLE_KB]: the number of parallel build jobs for this
# machine: one per core, as many as the memory available holds at about 1 GiB a
# compiler, and at least one. Without arguments the machine's own figures are used.
set -euo pipefail
cores=${1:-$(nproc 2>/dev/null || echo 1)}
if (($# >= 2)); then
  memory_kb=$2
else
  memory_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null || true)
fi
jobs=$cores
if [[ -n ${memory_kb:-} ]]; then
  by_memory=$((memory_kb / 1048576))
  ((by_memory < jobs)) && jobs=$by_memory
fi
((jobs < 1)) && jobs=1
echo "$jobs"
