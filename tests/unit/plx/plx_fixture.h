// The reader operations over an in-process driver: the pauses and the tick counter are
// the test's, so no test waits for real time.
#pragma once

#include <cstdint>
#include <vector>

#include "fake_ch375.h"
#include "sorncard/ch375/device_channel.h"
#include "sorncard/plx/command_cycle.h"

namespace plxtest {

using ch375test::Bytes;
using ch375test::WithCheck;

class PlxFixture {
 protected:
  ch375test::FakeCh375 driver;
  sorncard::ch375::DeviceSlotTable table{driver};
  std::vector<std::uint32_t> pauses;
  std::uint32_t tick = 0;
  std::uint32_t tickStep = 0;  // added at every reading of the counter
  sorncard::plx::PlxLink link{table, [this](std::uint32_t ms) { pauses.push_back(ms); },
                              [this] { return tick += tickStep; }};

  // The request frame with its check byte over the parameters.
  static Bytes Framed(Bytes frame) { return WithCheck(std::move(frame)); }
};

}  // namespace plxtest
