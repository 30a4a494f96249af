#!/usr/bin/env bash
# The full fault soak against station-sim: 1,000 unplug/replug cycles, 10,000 single-byte
# corruptions, 500 late answers, 200 card removals, 200 printer port failures, 300 bit-range
# transfers over the HID reader and 200 over the CH375 reader under faults, 200 secured
# writes through the CPU-card library under faults, 200 Marlex sessions across unplugging,
# four worker processes per reader scenario. Takes some minutes; prints the figures at the end.
# Extra arguments go to the soak program (e.g. --jobs 2, --seed 7).
set -uo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >build-soak.log 2>&1 &&
  cmake --build --preset linux -j 4 --target fault_soak station-sim Corvex Marlex KRTPrinter SORNCard TALV_Cardlib >>build-soak.log 2>&1 ||
  { tail -n 40 build-soak.log; echo "soak build FAILED"; exit 1; }
rm -f build-soak.log
exec build/linux/bin/fault_soak --cycles 1000 --corruptions 10000 --late 500 --removals 200 --bits 300 --ch375 200 \
  --printer 200 --cardlib 200 --marlex 200 --jobs 4 "$@" 2> >(grep -v '^station-sim: ' >&2)
