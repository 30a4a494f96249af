// The precise waits: the end of a pause is never cut short, however the waits before it
// went, a stop ends it at once, and how early a timed wait is set stays within bounds.
#include <gtest/gtest.h>

#include <thread>

#include "platform/precise_waits.h"

namespace {

using platform::PreciseWaits;
using Clock = PreciseWaits::Clock;
using namespace std::chrono_literals;

TEST(PreciseWaits, FinishAtNeverEndsBeforeItsEnd) {
  PreciseWaits precise;
  const std::atomic<bool> stop{false};
  // Short and long stretches in turn, so that what a long one teaches meets a short one.
  for (const auto span : {0us, 20us, 3000us, 90us, 600us, 1us, 2500us, 260us}) {
    for (int round = 0; round < 5; ++round) {
      const Clock::time_point end = Clock::now() + span;
      precise.FinishAt(end, stop);
      EXPECT_GE(Clock::now(), end) << span.count() << " us";
    }
  }
}

TEST(PreciseWaits, AStopEndsTheWaitAtOnce) {
  PreciseWaits precise;
  std::atomic<bool> stop{false};
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(20ms);
    stop = true;
  });
  const Clock::time_point start = Clock::now();
  precise.FinishAt(start + 10s, stop);
  stopper.join();
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(PreciseWaits, TimedWaitsAreSetEarlyWithinBounds) {
  PreciseWaits precise;
  const Clock::time_point end = Clock::now() + 1s;
  EXPECT_EQ(end - precise.EarlyWake(end), PreciseWaits::kLeastEarly);
  precise.Woke(Clock::now() - 50ms);  // a wait that woke far too late
  EXPECT_EQ(end - precise.EarlyWake(end), PreciseWaits::kMostEarly);
  // Waits on time bring it back down, slowly, to no less than the least.
  for (int i = 0; i < 200; ++i) precise.Woke(Clock::now());
  EXPECT_EQ(end - precise.EarlyWake(end), PreciseWaits::kLeastEarly);
  precise.Woke(Clock::now() - 700us);
  const auto early = end - precise.EarlyWake(end);
  EXPECT_GT(early, 700us);
  EXPECT_LT(early, PreciseWaits::kMostEarly);
}

}  // namespace
