#!/usr/bin/env bash
# Builds both platforms and runs every test: Linux natively (plain and with ASan/UBSan,
# the short fault soak in both), each fuzz target for a few seconds, the unit tests of
# the reader link, Marlex, the card-data and CPU-card libraries and the printer and the
# thread stress under ThreadSanitizer, and the Windows DLLs and their tests under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."
set -e
scripts/install-deps.sh --windows
set +e

passed=0; failed=0; status=0
run_tree() {
  local preset=$1
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >"build/$preset.log" 2>&1 || ! cmake --build --preset "$preset" >>"build/$preset.log" 2>&1; then
    tail -n 60 "build/$preset.log"
    echo "=== $preset: build FAILED"
    status=1; failed=$((failed + 1)); return
  fi
  echo "=== $preset: tests"
  # The whole output stays in a file; a Windows program may write NUL bytes or UTF-16 into
  # a failed test's output, so it is read as text (-a) or grep would hide every line after.
  local log="build/$preset-ctest.log"
  ctest --preset "$preset" >"$log" 2>&1; local rc=$?
  grep -a -E -v '^ +Start ' "$log" | grep -a -E 'Passed|Failed|\*\*\*|tests passed|Timeout|Not Run' | grep -a -v ' Passed ' || true
  sed -n '/The following tests FAILED/,$p' "$log"
  local line; line=$(grep -a -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1)
  echo "$preset: $line"
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1])); passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    echo "=== $preset: ctest ended (exit $rc) without its summary; its last lines:"
    tail -n 40 "$log" | tr -d '\000'
    failed=$((failed + 1))
  fi
  [[ $rc -eq 0 ]] || status=1
}

mkdir -p build
run_tree linux
run_tree linux-asan
run_tree fuzz
run_tree tsan
source scripts/wine-session.sh
wine_session_start
run_tree windows 9>&-
wine_session_end

echo "$passed passed, $failed failed"
exit $status
