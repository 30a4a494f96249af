// A Marlex session through an unplugged and replugged reader and answer faults, then
// closed and opened again.
#include <gtest/gtest.h>

#include "StationCall.h"
#include "fault_tally.h"
#include "marlex_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace faulttest {
namespace {

using Session = void*;
// Every fault and result code of this test is tallied under this group name.
constexpr char kGroup[] = "marlex";

// The pointers are looked up by the member initialisers, so making a Marlex is what reaches for
// the library. The test makes it after the simulator, whose construction has already called
// BusDir().
struct Marlex {
  Session(STATION_CALL* open)() = readertest::MarlexExport<Session(STATION_CALL*)()>("OpenUsb");
  int(STATION_CALL* close)(Session) = readertest::MarlexExport<int(STATION_CALL*)(Session)>("CloseUsb");
  int(STATION_CALL* beeps)(Session, int) =
      readertest::MarlexExport<int(STATION_CALL*)(Session, int)>("Beeps");
  int(STATION_CALL* version)(Session, char*) =
      readertest::MarlexExport<int(STATION_CALL*)(Session, char*)>("getFirmwareVersion");
  int(STATION_CALL* rats)(Session, unsigned char*, unsigned char*) =
      readertest::MarlexExport<int(STATION_CALL*)(Session, unsigned char*, unsigned char*)>(
          "RF_SC_RATS");
};

TEST(MarlexFaults, SessionLivesThroughReplugFaultsAndReopen) {
  simtest::SimProcess sim({}, readertest::BusDir());
  const Marlex marlex;
  // The assertion returns from the lambda alone, so a refused control line is recorded as a
  // failure while the test goes on. Plugging the reader back in is a recovery and stays out of the
  // fault tally.
  const auto control = [&](const std::string& line) {
    ASSERT_EQ(sim.Control(line).rfind("ok", 0), 0u) << line;
    if (line != "reader plug") CountFault(kGroup, line);
  };
  const auto beep = [&](Session s) {
    const int result = marlex.beeps(s, 60);
    CountResult(kGroup, result);
    return result;
  };

  Session session = marlex.open();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(beep(session), 0);
  control("reader unplug");
  control("reader plug");
  // The reader is already back here, yet the first call on the old handle still fails. That
  // failure makes the next call find the reader, so exactly one 94 is expected.
  EXPECT_EQ(beep(session), 94);
  EXPECT_EQ(beep(session), 0) << "the same session, found again";
  unsigned char length = 0, ats[256] = {};
  EXPECT_EQ(marlex.rats(session, &length, ats), 0);
  EXPECT_EQ(ats[0], length) << "the ATS begins with its own length";

  // Each row pairs a fault with the code the next beep must give. The status 0x85 comes back
  // unchanged as the result, and "fault removed" is expected to cost nothing at all.
  const std::pair<const char*, int> faults[] = {
      {"fault header", 95}, {"fault checksum", 23}, {"fault status 0x85", 0x85},
      {"fault removed", 0}, {"fault oversize", 24},
  };
  for (const auto& [fault, code] : faults) {
    SCOPED_TRACE(fault);
    control(fault);
    EXPECT_EQ(beep(session), code);
    // The second beep shows that the fault was used up by one exchange and left the session
    // usable.
    EXPECT_EQ(beep(session), 0);
  }

  // Closing a session whose reader has gone, and opening a new one once it is back.
  control("reader unplug");
  EXPECT_EQ(beep(session), 94);
  // With the reader still gone, the search after the failed write finds nothing, so 94 turns into
  // 92 instead of 0.
  EXPECT_EQ(beep(session), 92);
  // Success is 1 for closing, unlike the 0 of the other calls, and it is 1 even though the reader
  // has gone.
  EXPECT_EQ(marlex.close(session), 1);
  EXPECT_EQ(marlex.open(), nullptr) << "no reader to open";
  control("reader plug");
  session = marlex.open();
  ASSERT_NE(session, nullptr);
  char text[23] = {};
  EXPECT_EQ(marlex.version(session, text), 0);
  EXPECT_STREQ(text, "RDR 3.12");
  EXPECT_EQ(beep(session), 0);
  EXPECT_EQ(marlex.close(session), 1);
}

}  // namespace
}  // namespace faulttest
