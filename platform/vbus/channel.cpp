#include "channel.h"

#include <thread>

namespace platform::vbus {

// The only place a bus receive spins: the answer of a device that answers at once (the
// CH375 driver calls, three of them per card cycle) is met without the cost of a sleep
// and a wake-up, a device that takes longer costs at most this much polling.
Io Channel::ReceiveAnswer(std::vector<std::uint8_t>& message, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto spinEnd = start + kAnswerSpin;
  for (;;) {
    const Io polled = Receive(message, 0);
    if (polled != Io::TimedOut) return polled;
    if (Clock::now() >= spinEnd) break;
    std::this_thread::yield();
  }
  if (timeoutMs < 0) return Receive(message, -1);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  const int left = timeoutMs - static_cast<int>(spent.count());
  return Receive(message, left > 0 ? left : 0);
}

}  // namespace platform::vbus
