#include "platform/precise_waits.h"

#include <sys/prctl.h>

#include <thread>

namespace platform {

PreciseWaits::PreciseWaits() {
  const int previous = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (previous < 0) return;
  previous_ = static_cast<unsigned long>(previous);
  active_ = ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
}

PreciseWaits::~PreciseWaits() {
  if (active_) ::prctl(PR_SET_TIMERSLACK, previous_, 0, 0, 0);
}

// At the least timer slack a sleep ends within some 60 us of its time.
void PreciseWaits::SleepBriefly(std::chrono::microseconds span) { std::this_thread::sleep_for(span); }

}  // namespace platform
