// What both platforms share of the precise waits: learning how late timed waits and
// brief sleeps end on this thread, and waiting out the end of a pause with them.
#include <algorithm>
#include <thread>

#include "platform/precise_waits.h"

namespace platform {
namespace {

using std::chrono::microseconds;

// Kept above the lateness seen, so that a wait a little later than the last ones still
// ends before the pause does.
constexpr microseconds kGuard{50};
constexpr microseconds kMostSleepLate{2000};

// A lateness learned: a later one is taken at once, an earlier one slowly (one
// sixteenth of the way a time), so that a single quick wake-up does not undo it.
microseconds Learn(microseconds now, microseconds seen, microseconds least, microseconds most) {
  const microseconds wanted = std::clamp(seen + kGuard, least, most);
  if (wanted >= now) return wanted;
  return now - (now - wanted + microseconds(15)) / 16;
}

microseconds Since(PreciseWaits::Clock::time_point from) {
  return std::chrono::duration_cast<microseconds>(PreciseWaits::Clock::now() - from);
}

}  // namespace

void PreciseWaits::Woke(Clock::time_point asked) {
  early_ = Learn(early_, Since(asked), kLeastEarly, kMostEarly);
}

void PreciseWaits::FinishAt(Clock::time_point end, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) return;
    const Clock::time_point now = Clock::now();
    if (now >= end) return;
    const auto left = std::chrono::duration_cast<microseconds>(end - now);
    if (left <= sleepLate_) {
      std::this_thread::yield();  // the last stretch: the clock watched
      continue;
    }
    const microseconds span = std::min(left - sleepLate_, kLongestSleep);
    SleepBriefly(span);
    sleepLate_ = Learn(sleepLate_, Since(now) - span, microseconds(0), kMostSleepLate);
  }
}

}  // namespace platform
