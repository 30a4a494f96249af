#include "sorncard/ch375/tick_delay.h"

#include <chrono>

namespace sorncard::ch375 {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::uint32_t TickCount() {
  const auto now = Clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t TickDelay(std::uint32_t milliseconds) {
  // The steady clock's own resolution, so a pause is never a tick short of what was
  // asked, as counting whole ticks from the middle of one would be.
  const auto start = Clock::now();
  const auto wanted = std::chrono::milliseconds(milliseconds);
  auto passed = Clock::duration::zero();
  while ((passed = Clock::now() - start) < wanted) {
  }
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(passed).count());
}

}  // namespace sorncard::ch375
