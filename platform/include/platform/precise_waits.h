// Timed waits as precise as the system allows, for the thread that holds a PreciseWaits
// and for as long as it holds it. Linux: the thread's timer slack at its least (1 ns, the
// default is 50 us), the earlier slack back afterwards. Windows: the 1 ms timer period,
// asked for while the object lives (the default period is 15.6 ms).
#pragma once

namespace platform {

class PreciseWaits {
 public:
  PreciseWaits();
  ~PreciseWaits();
  PreciseWaits(const PreciseWaits&) = delete;
  PreciseWaits& operator=(const PreciseWaits&) = delete;

 private:
  unsigned long previous_ = 0;
  bool active_ = false;
};

}  // namespace platform
