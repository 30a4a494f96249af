#include "sorncard/ch375/tick_delay.h"

#include <chrono>

namespace sorncard::ch375 {

std::uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::uint32_t TickDelay(std::uint32_t milliseconds) {
  const std::uint32_t start = TickCount();
  std::uint32_t passed = 0;
  // Unsigned difference: correct across the counter's wrap.
  while ((passed = TickCount() - start) < milliseconds) {
  }
  return passed;
}

}  // namespace sorncard::ch375
