#include "card_image.h"

#include <algorithm>
#include <string>

namespace simtest {

Bytes CardAsRead(SimProcess& sim) {
  Bytes image;
  for (int block = 0; block < 64; ++block) {
    Bytes bytes = Hex(sim.Control("m1 block " + std::to_string(block)).substr(3));
    if (block % 4 == 3) std::fill(bytes.begin(), bytes.begin() + 6, 0);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  return image;
}

}  // namespace simtest
