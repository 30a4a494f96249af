/*
 * Reads and fills the simulated card block by block through the simulator's control line. Both
 * functions treat every fourth block (3, 7, up to 63) as a trailer.
 */
#include "card_image.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace simtest {

Bytes CardAsRead(SimProcess& sim) {
  Bytes image;
  for (int block = 0; block < 64; ++block) {
    // substr drops the three characters before the hex digits, and throws when the answer is
    // shorter than that.
    Bytes bytes = Hex(sim.Control("m1 block " + std::to_string(block)).substr(3));
    if (block % 4 == 3) std::fill(bytes.begin(), bytes.begin() + 6, 0);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  return image;
}

bool FillDataBlocks(SimProcess& sim) {
  for (int block = 1; block < 64; ++block) {
    if (block % 4 == 3) continue;
    std::string hex;
    for (int i = 0; i < 16; ++i) {
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02X", (block * 16 + i * 7) & 0xFF);
      hex += byte;
    }
    if (sim.Control("m1 setblock " + std::to_string(block) + " " + hex) != "ok") return false;
  }
  return true;
}

}  // namespace simtest
