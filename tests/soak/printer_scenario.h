// Printer port failures through KRTPrinter's exports: the spooler's port failing for
// good or for one command, and the status device gone silent.
#pragma once

#include "soak_station.h"

namespace soak {

void PrinterPortFailures(Station& station, Random& random, Figures& figures, long count);

}  // namespace soak
