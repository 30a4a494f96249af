// The reader faults of the soak, each run by one worker process against its own
// simulator, through Corvex's exports.
#pragma once

#include "corvex_reader.h"
#include "soak_station.h"

namespace soak {

struct ReaderWorker {
  Station& station;
  CorvexReader& reader;
  Random& random;
  Figures& figures;
  std::chrono::milliseconds duration[3];  // how long each operation takes undisturbed
};

// Unplug and replug at a random point of a random operation; the application opens
// again, and the operation must then work.
void UnplugCycles(ReaderWorker& w, long count);
// One byte of one answer corrupted, walking the answers of every operation and every
// byte position of the report from `first` on.
void Corruptions(ReaderWorker& w, long count, long first);
// One answer late: mostly within the library's wait (the call must succeed), one in ten
// past it (the call fails, and the late answer must not spoil the next one).
void LateAnswers(ReaderWorker& w, long count);
// The M1 or the CPU card taken away at a random point of its operation, then put back.
void CardRemovals(ReaderWorker& w, long count);

}  // namespace soak
