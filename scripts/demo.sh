#!/usr/bin/env bash
# The main job: install what is missing, build what the demo runs, start station-sim with
# its default station on a private bus, run a whole issuing run with `cardstation demo`,
# stop the sim.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
mkdir -p build
echo "demo: configuring the linux preset (log: build/demo-configure.log)"
cmake --preset linux >build/demo-configure.log 2>&1 || { cat build/demo-configure.log; exit 1; }

# Only the simulator, the tool and the libraries the tool loads; the tests and benchmarks
# are scripts/test.sh's business. A library this tree does not have is left out.
targets=(station-sim cardstation)
available=$(cmake --build --preset linux --target help 2>/dev/null || true)
for lib in Corvex Marlex KRTPrinter SORNCard TALV_Cardlib; do
  if grep -q "^$lib:" <<<"$available"; then
    targets+=("$lib")
  fi
done
# Every core, as far as the memory available goes.
jobs=$(scripts/build-jobs.sh)
echo "demo: building ${targets[*]} with $jobs jobs"
cmake --build --preset linux --target "${targets[@]}" -j "$jobs"

bin=build/linux/bin
bus=$(mktemp -d /tmp/cardstation-bus-XXXXXX)
echo "demo: starting station-sim on $bus"
"$bin/station-sim" --bus "$bus" 2>"$bus.log" &
sim=$!
cleanup() {
  kill -TERM "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -rf "$bus" "$bus.log"
}
trap cleanup EXIT

# Wait for the simulator's sockets rather than for a fixed time.
for _ in $(seq 1 500); do
  [[ -S "$bus/control" && -S "$bus/hid/1234_5678" ]] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "station-sim did not start:"; cat "$bus.log"; exit 1
  fi
  sleep 0.02
done
if [[ ! -S "$bus/control" ]]; then
  echo "station-sim did not come up on $bus"; exit 1
fi

echo "demo: running cardstation demo"
set +e
CARDSTATION_VBUS="$bus" "$bin/cardstation" demo
status=$?
set -e
exit $status
