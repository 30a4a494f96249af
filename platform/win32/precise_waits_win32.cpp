// The 1 ms timer period for as long as a reader session's receiver runs: its 5 ms pause
// would otherwise last a whole 15.6 ms tick. Each timeBeginPeriod is matched by its
// timeEndPeriod, so the period goes back when the last session closes.
#include "platform/precise_waits.h"

#include <windows.h>
#include <timeapi.h>

namespace platform {

namespace {
constexpr UINT kPeriodMs = 1;
}  // namespace

PreciseWaits::PreciseWaits() { active_ = ::timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR; }

PreciseWaits::~PreciseWaits() {
  if (active_) ::timeEndPeriod(kPeriodMs);
}

}  // namespace platform
