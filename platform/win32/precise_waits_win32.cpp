// The 1 ms timer period for as long as a reader session's receiver runs: its 5 ms pause
// would otherwise last a whole 15.6 ms tick. Each timeBeginPeriod is matched by its
// timeEndPeriod, so the period goes back when the last session closes.
#include "platform/precise_waits.h"

#include <windows.h>
#include <timeapi.h>

namespace platform {

namespace {
constexpr UINT kPeriodMs = 1;

// The system's own delay, counted in 100 ns units: Sleep counts whole milliseconds. (Under
// Wine it is a sleep of the host's, as precise as that; on Windows it ends on a timer
// tick, which FinishAt learns and then watches the clock for instead.)
using DelayExecution = LONG(WINAPI*)(BOOLEAN alertable, LARGE_INTEGER* interval);

DelayExecution FindDelay() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<DelayExecution>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtDelayExecution")));
}
}  // namespace

PreciseWaits::PreciseWaits() { active_ = ::timeBeginPeriod(kPeriodMs) == TIMERR_NOERROR; }

PreciseWaits::~PreciseWaits() {
  if (active_) ::timeEndPeriod(kPeriodMs);
}

void PreciseWaits::SleepBriefly(std::chrono::microseconds span) {
  static const DelayExecution delay = FindDelay();
  if (delay == nullptr) {
    ::Sleep(0);
    return;
  }
  LARGE_INTEGER interval;
  interval.QuadPart = -static_cast<LONGLONG>(span.count()) * 10;  // negative: relative
  delay(FALSE, &interval);
}

}  // namespace platform
