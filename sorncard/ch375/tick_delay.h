// The pause between reader cycles: a busy wait on the tick counter, no sleep.
#pragma once

#include <cstdint>

namespace sorncard::ch375 {

// Returns once at least `milliseconds` of the millisecond tick counter have passed; the
// number of milliseconds that passed.
std::uint32_t TickDelay(std::uint32_t milliseconds);

// The millisecond tick counter the pause reads (wraps around like any 32-bit counter).
std::uint32_t TickCount();

}  // namespace sorncard::ch375
