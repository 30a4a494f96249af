// Timed waits as precise as the system allows, for the thread that holds a PreciseWaits
// and for as long as it holds it. Linux: the thread's timer slack at its least (1 ns, the
// default is 50 us), the earlier slack back afterwards. Windows: the 1 ms timer period,
// asked for while the object lives (the default period is 15.6 ms), and brief sleeps
// counted in 100 ns units rather than whole milliseconds.
//
// Even so a timed wait on a condition variable wakes late: by some 150 us on Linux, by
// one to two milliseconds under Wine. A pause that must end on time is therefore waited
// for up to EarlyWake() short of its end, and the rest waited out by FinishAt(). Each
// learns from what it measures on this thread, so that the thread spends the least time
// watching the clock on a busy core.
#pragma once

#include <atomic>
#include <chrono>

namespace platform {

class PreciseWaits {
 public:
  using Clock = std::chrono::steady_clock;

  PreciseWaits();
  ~PreciseWaits();
  PreciseWaits(const PreciseWaits&) = delete;
  PreciseWaits& operator=(const PreciseWaits&) = delete;

  // When a timed wait for `end` should be set to end: early by what such waits have
  // been late here lately, at least kLeastEarly and at most kMostEarly.
  Clock::time_point EarlyWake(Clock::time_point end) const { return end - early_; }
  // The timed wait set for `asked` ended now: how late it was is learned.
  void Woke(Clock::time_point asked);
  // Waits until `end` (never less), in brief sleeps while they fit, then watching the
  // clock; returns early once `stop` is set (seen within one brief sleep).
  void FinishAt(Clock::time_point end, const std::atomic<bool>& stop);

  static constexpr std::chrono::microseconds kLeastEarly{150};
  static constexpr std::chrono::microseconds kMostEarly{2000};
  // The longest brief sleep: how late a stop may be seen while the end is waited out.
  static constexpr std::chrono::microseconds kLongestSleep{250};

 private:
  // Sleeps about `span` (not to be cut short): precisely, where the system can.
  static void SleepBriefly(std::chrono::microseconds span);

  unsigned long previous_ = 0;
  bool active_ = false;
  std::chrono::microseconds early_{kLeastEarly};
  std::chrono::microseconds sleepLate_{50};  // how late a brief sleep has ended lately
};

}  // namespace platform
