// A short Marlex session against station-sim. Marlex's exports share names with
// Corvex's, so this file declares the few signatures it needs itself.
#include <gtest/gtest.h>

#include "StationCall.h"
#include "marlex_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using Session = void*;

TEST(MarlexOnSim, OpenFirmwareVersionBeepClose) {
  simtest::SimProcess sim({}, readertest::BusDir());
  using readertest::MarlexExport;
  auto open = MarlexExport<Session(STATION_CALL*)()>("OpenUsb");
  auto close = MarlexExport<int(STATION_CALL*)(Session)>("CloseUsb");
  auto beeps = MarlexExport<int(STATION_CALL*)(Session, int)>("Beeps");
  auto version = MarlexExport<int(STATION_CALL*)(Session, char*)>("getFirmwareVersion");
  ASSERT_TRUE(open && close && beeps && version);

  Session session = open();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(open(), nullptr) << "one session at a time";
  char text[23] = {};
  ASSERT_EQ(version(session, text), 0);
  EXPECT_STREQ(text, "RDR 3.12");
  EXPECT_EQ(beeps(session, 77), 0);
  EXPECT_NE(sim.Control("status").find("last_beep=77"), std::string::npos);
  EXPECT_EQ(close(session), 1);
  EXPECT_EQ(close(session), 0) << "a closed handle";
}

}  // namespace
