// Marlex sessions across unplugging: open, exchange and close through Marlex's exports,
// the reader unplugged and plugged in again at a random point of an exchange.
#pragma once

#include "soak_station.h"

namespace soak {

void MarlexSessions(Station& station, Random& random, Figures& figures, long count);

}  // namespace soak
