// Test support: the simulated M1 card's memory as a whole-card read returns it.
#pragma once

#include "sim_process.h"

namespace simtest {

// The 64 stored blocks (through the control socket), key A of each trailer as zeros:
// key A never reads back.
Bytes CardAsRead(SimProcess& sim);

// Recognisable data in every block but block 0 and the trailers: byte i of block b is
// (16 b + 7 i) mod 256. False when the simulator refused a block.
bool FillDataBlocks(SimProcess& sim);

}  // namespace simtest
