// Corvex opened against a fresh station-sim on the test program's bus, with the control
// lines the fault tests use.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Corvex.h"
#include "corvex_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace faulttest {

class CorvexFaults : public ::testing::Test {
 protected:
  CorvexFaults() : sim({}, readertest::BusDir()) {}
  void SetUp() override { ASSERT_EQ(CORVEX(OpenUsb)(0), 0); }
  void TearDown() override { CORVEX(CloseUsb)(); }

  // A control line that must be accepted.
  void Control(const std::string& line) {
    const std::string answer = sim.Control(line);
    ASSERT_EQ(answer.rfind("ok", 0), 0u) << line << ": " << answer;
  }
  // The simulator's count of request reports received.
  unsigned long Requests() {
    const std::string status = sim.Control("status");
    const auto at = status.find(" requests=");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 10));
  }

  simtest::SimProcess sim;
};

}  // namespace faulttest
