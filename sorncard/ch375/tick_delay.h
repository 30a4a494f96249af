// The pause between reader cycles: a busy wait on the tick counter, no sleep.
#pragma once

#include <cstdint>

namespace sorncard::ch375 {

// Returns once at least `milliseconds` have passed on the steady clock, polling it
// without sleeping; the whole milliseconds that passed.
std::uint32_t TickDelay(std::uint32_t milliseconds);

// The millisecond tick counter the pause reads (wraps around like any 32-bit counter).
std::uint32_t TickCount();

}  // namespace sorncard::ch375
