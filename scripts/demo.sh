#!/usr/bin/env bash
# The main job: install what is missing, build, start station-sim with its default
# station on a private bus, run a whole issuing run with `cardstation demo`, stop the sim.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
mkdir -p build
cmake --preset linux >build/demo-configure.log 2>&1 || { cat build/demo-configure.log; exit 1; }
cmake --build --preset linux

bin=build/linux/bin
bus=$(mktemp -d /tmp/cardstation-bus-XXXXXX)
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

set +e
CARDSTATION_VBUS="$bus" "$bin/cardstation" demo
status=$?
set -e
exit $status
