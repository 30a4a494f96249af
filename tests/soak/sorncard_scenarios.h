// Bit-range transfers through SORNCard's exports: over the HID reader under unplugging,
// corrupted, late and slow answers; over the CH375 reader under silent and wrong answers.
#pragma once

#include "soak_station.h"

namespace soak {

// A bit-range read or write can take every block of the card: 64 exchanges or cycles
// besides the one wait a fault may cost (3 s on the HID reader, the 3 s retry bound of
// the CH375 reader and its last 1 s exchange).
constexpr auto kBitsCallLimit = std::chrono::milliseconds(8000);

void HidBitTransfers(Station& station, Random& random, Figures& figures, long count);
void Ch375BitTransfers(Station& station, Random& random, Figures& figures, long count);

}  // namespace soak
