#!/usr/bin/env bash
# run_target.sh BINARY SEEDS WORK SECONDS [libFuzzer options...]
# Runs one fuzz target for SECONDS from the seed corpus SEEDS; inputs it finds go to WORK,
# a failing input to WORK-crash-* (or -timeout-*). The seed folder in the tree is never written.
set -euo pipefail
binary=$1 seeds=$2 work=$3 seconds=$4
shift 4
mkdir -p "$work"
exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work-" "$@" "$work" "$seeds"
