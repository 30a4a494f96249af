// Secured record writes through TALV_Cardlib's exports (which load SORNCard beside them)
// against the simulator's CPU card and PSAM, under unplugging, corrupted and late
// answers, card removal, a spoilt MAC and a PSAM cipher answered with too few bytes.
#pragma once

#include "soak_station.h"

namespace soak {

// A secured append makes 18 reader exchanges (a record write of one short item fewer).
// Each may wait the library's 3 s for its answer, and a time-out costs one more,
// resynchronising exchange: 19 x 3 s.
constexpr auto kCardlibCallLimit = std::chrono::milliseconds(57000);

void CardlibSecuredWrites(Station& station, Random& random, Figures& figures, long count);

}  // namespace soak
