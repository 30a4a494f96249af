#!/usr/bin/env bash
# Runs every fuzz target for longer than the test command does, and prints the number of
# inputs each ran. New inputs collect in build/fuzz/fuzz-work/<target>; a failing input
# is kept as build/fuzz/fuzz-work/<target>-crash-* (run the target on it to see why).
#
#   scripts/fuzz-long.sh [SECONDS per target, default 600] [parallel targets, default 2]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
parallel=${2:-2}
cmake --preset fuzz >build-fuzz.log 2>&1 && cmake --build --preset fuzz -j 4 >>build-fuzz.log 2>&1 ||
  { tail -n 40 build-fuzz.log; echo "fuzz build FAILED"; exit 1; }
rm -f build-fuzz.log
work=build/fuzz/fuzz-work
mkdir -p "$work"
targets=$(cd build/fuzz/bin && ls fuzz_* | sed 's/^fuzz_//')
printf '%s\n' $targets | xargs -P "$parallel" -I{} sh -c \
  "tests/fuzz/run_target.sh build/fuzz/bin/fuzz_{} tests/fuzz/corpus/{} $work/{} $seconds >$work/{}.log 2>&1; echo \$? >$work/{}.rc"
status=0
printf '%-18s %14s %8s  %s\n' target runs seconds result
for t in $targets; do
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -n1)
  rc=$(cat "$work/$t.rc")
  result=clean
  [[ $rc -eq 0 ]] || { result="FAILED (see $work/$t.log)"; status=1; }
  printf '%-18s %14s %8s  %s\n' "$t" "${runs:-?}" "$seconds" "$result"
done
exit $status
