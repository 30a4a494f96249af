// A short Marlex session against station-sim. Marlex's exports share names with
// Corvex's, so this file declares the few signatures it needs itself.
#include <gtest/gtest.h>


#include "StationCall.h"
#include "platform/library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using Session = void*;

TEST(MarlexOnSim, OpenFirmwareVersionBeepClose) {
  simtest::SimProcess sim({}, readertest::BusDir());
  std::string error;
  // Never unloaded: the library's process-wide state lives as long as the process.
  static platform::LoadedLibrary* const library =
      platform::LoadLibraryByName(MARLEX_PATH, error).release();
  ASSERT_TRUE(library) << error;
  auto open = reinterpret_cast<Session(STATION_CALL*)()>(library->Find("OpenUsb"));
  auto close = reinterpret_cast<int(STATION_CALL*)(Session)>(library->Find("CloseUsb"));
  auto beeps = reinterpret_cast<int(STATION_CALL*)(Session, int)>(library->Find("Beeps"));
  auto version = reinterpret_cast<int(STATION_CALL*)(Session, char*)>(
      library->Find("getFirmwareVersion"));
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
