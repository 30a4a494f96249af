// Marlex's exports over the in-process bus: one session at a time, handles that are not
// the open session, and the commands Marlex adds.
#include "Marlex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fake_hid.h"
#include "test_registry.h"

namespace marlex_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using fakehid::Answer;
using fakehid::Report;
using platform::HidAccess;

// Cuts the frame out of a report: byte 0 is skipped, and byte 4 holds the frame's length field n,
// giving 6 + n bytes. With n = 2 the range is bytes 1 to 8, eight bytes. The command is byte 6 of
// the report.
Bytes Frame(const Report& request) {
  return Bytes(request.begin() + 1, request.begin() + 7 + request[4]);
}

// The reader the session finds; each test starts with it plugged in and no session open.
class MarlexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bus outlives the tests, so the device is added once per run and then reused. Replugging
    // and setting the responder again undo what an earlier test left behind, such as an unplugged
    // reader.
    static const int device = Bus().AddDevice(0, 0x1234, 0x5689);
    reader = device;
    Bus().Replug(reader, 0);
    Bus().SetResponder(reader, fakehid::AlwaysOk());
  }
  // Only one session can be open at a time, so one left open would make the next test's Open fail.
  // Handles a test already closed are simply refused here.
  void TearDown() override {
    for (MarlexSession s : opened) CloseUsb(s);
  }
  MarlexSession Open() {
    MarlexSession s = OpenUsb();
    if (s != nullptr) opened.push_back(s);
    return s;
  }
  // Gives every command the same successful answer. The lambda holds its own copy of the record,
  // so the caller may change or drop its vector afterwards.
  void StatusRecordAnswer(const Bytes& record) {
    Bus().SetResponder(reader, [record](const Report& request) {
      return std::vector<Report>{Answer(fakehid::CommandOf(request), 0, record)};
    });
  }

  int reader = 0;
  std::vector<MarlexSession> opened;
};

TEST_F(MarlexTest, ASecondOpenIsRefusedAndTheFirstSessionKeepsWorking) {
  MarlexSession first = Open();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(Beeps(first, 50), 0);
  // Still a single read handle: the refused open left none behind on the device.
  EXPECT_EQ(Bus().LiveHandles(reader, HidAccess::Read), 1);
}

TEST_F(MarlexTest, CloseTakesOnlyTheOpenSessionAndAReopenWorks) {
  MarlexSession first = Open();
  ASSERT_NE(first, nullptr);
  // Wait until the session's receiver is really reading. Otherwise the check for no reads in
  // progress after the close could pass simply because none had started.
  ASSERT_TRUE(Bus().WaitForReaders(1));
  EXPECT_EQ(CloseUsb(nullptr), 0);
  // A valid address that was not given out as a session, so refusing it takes more than a null
  // check.
  int notASession = 0;
  EXPECT_EQ(CloseUsb(&notASession), 0);
  EXPECT_EQ(Beeps(first, 50), 0);  // untouched by the refused closes

  EXPECT_EQ(CloseUsb(first), 1);
  EXPECT_EQ(Bus().ReadsInProgress(), 0);  // the session's receiver has ended
  EXPECT_EQ(Bus().LiveHandles(reader, HidAccess::Read), 0);
  EXPECT_EQ(CloseUsb(first), 0);  // stale now

  MarlexSession second = Open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(LED_Control(second, 1), 0);
}

TEST_F(MarlexTest, AHandleThatIsNotTheOpenSessionIsRefusedTouchingNothing) {
  MarlexSession session = Open();
  ASSERT_NE(session, nullptr);
  int other = 0;
  MarlexSession stranger = &other;
  const std::size_t writesBefore = Bus().WriteCount(reader);
  // Every output starts with a recognisable pattern, so any write by a refused call shows up in
  // the checks after the loop.
  unsigned int serial = 0xDEADBEEF;
  unsigned char length = 0x7E;
  unsigned char buffer[256];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  char text[23];
  std::memset(text, 0x7E, sizeof text);
  const unsigned char apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
  for (MarlexSession handle : {MarlexSession{nullptr}, stranger}) {
    EXPECT_EQ(Beeps(handle, 50), 92);
    EXPECT_EQ(LED_Control(handle, 1), 92);
    EXPECT_EQ(M1_SearchCard(handle, 0, &serial), 92);
    EXPECT_EQ(RF_SC_RATS(handle, &length, buffer), 92);
    EXPECT_EQ(RF_SC_SendData(handle, 5, apdu, &length, buffer), 92);
    EXPECT_EQ(PSAM_Select(handle, 1), 92);
    EXPECT_EQ(PSAM_SendData(handle, 5, apdu, &length, buffer), 92);
    EXPECT_EQ(PSAM_RATS(handle, 1, &length, buffer), 92);
    EXPECT_EQ(getFirmwareVersion(handle, text), 92);
    EXPECT_EQ(RF_Poweroff(handle), 92);
    EXPECT_EQ(PSAM_Poweroff(handle, 1), 92);
  }
  // The write count has not moved: the refusals came before anything was sent to the reader.
  EXPECT_EQ(Bus().WriteCount(reader), writesBefore);
  EXPECT_EQ(serial, 0xDEADBEEF);
  EXPECT_EQ(length, 0x7E);
  EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](unsigned char b) { return b == 0xEE; }));
  EXPECT_TRUE(std::all_of(std::begin(text), std::end(text), [](char c) { return c == 0x7E; }));

  ASSERT_EQ(CloseUsb(session), 1);
  EXPECT_EQ(Beeps(session, 50), 92);  // a closed session's handle is stale
}

// A handle that was just a heap address could come back once its session was freed, and an old
// copy would then drive the new session. Each cycle therefore tries all earlier handles against
// the open session, 190 in total over 20 cycles.
TEST_F(MarlexTest, AHandleIsNeverGivenOutAgainSoAStaleOneCannotReachALaterSession) {
  std::vector<MarlexSession> seen;
  for (int cycle = 0; cycle < 20; ++cycle) {
    // Calls OpenUsb directly, not the fixture's Open, because each cycle closes its own session.
    MarlexSession session = OpenUsb();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), session), 0) << "cycle " << cycle;
    for (MarlexSession stale : seen) {
      EXPECT_EQ(Beeps(stale, 50), 92);
      EXPECT_EQ(CloseUsb(stale), 0);
    }
    // Runs after the stale attempts: it would fail if one of those closes had taken the current
    // session.
    EXPECT_EQ(Beeps(session, 50), 0) << "a stale handle closed or drove the new session";
    ASSERT_EQ(CloseUsb(session), 1);
    seen.push_back(session);
  }
}

// The failed open must leave no half-made session behind, or the open after the replug would be
// refused as a second one.
TEST_F(MarlexTest, NoReaderGivesNoSession) {
  Bus().Unplug(reader);
  EXPECT_EQ(Open(), nullptr);
  Bus().Replug(reader, 7);
  EXPECT_NE(Open(), nullptr);
}

TEST_F(MarlexTest, FirmwareVersionIsTheTextOfTheStatusRecord) {
  MarlexSession session = Open();
  ASSERT_NE(session, nullptr);
  char text[23];

  // The text starts at byte 8 of the 30-byte record. The 0x55 filler before it is the letter U, so
  // a wrong offset would show up in the result.
  Bytes record(30, 0);
  std::fill(record.begin(), record.begin() + 8, 0x55);
  std::memcpy(record.data() + 8, "MX-1.07", 7);
  StatusRecordAnswer(record);
  ASSERT_EQ(getFirmwareVersion(session, text), 0);
  EXPECT_STREQ(text, "MX-1.07");

  // Fills all 22 text bytes with a to v and leaves no null in the record, so the terminator has to
  // be added by the call.
  for (std::size_t i = 8; i < 30; ++i) record[i] = static_cast<std::uint8_t>('a' + (i - 8));
  StatusRecordAnswer(record);
  ASSERT_EQ(getFirmwareVersion(session, text), 0);
  // Compares all 23 bytes, so the null at index 22 is checked as well.
  EXPECT_EQ(std::string(text, 23), std::string("abcdefghijklmnopqrstuv") + '\0');

  std::memset(text, 0x7E, sizeof text);
  // A status other than 0 is returned as it came, and the caller's text is left untouched.
  Bus().SetResponder(reader, [](const Report& request) {
    return std::vector<Report>{Answer(fakehid::CommandOf(request), 0x0A)};
  });
  EXPECT_EQ(getFirmwareVersion(session, text), 0x0A);
  EXPECT_TRUE(std::all_of(std::begin(text), std::end(text), [](char c) { return c == 0x7E; }));
  EXPECT_EQ(Bus().Written(reader).back()[6], 0x01);
}

TEST_F(MarlexTest, PowerOffFrames) {
  MarlexSession session = Open();
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(PSAM_Poweroff(session, 1), 0);
  ASSERT_EQ(RF_Poweroff(session), 0);
  const std::vector<Report> written = Bus().Written(reader);
  // Opening a session may send reports of its own, so the two frames are taken from the end of the
  // list.
  ASSERT_GE(written.size(), 2u);
  // The byte after the length is its complement: 02 and FD add up to FF, as do 01 and FE below.
  // The last byte is 37 in both: 36 combined with 01 here, and 37 alone in the frame without data.
  EXPECT_EQ(Frame(written[written.size() - 2]), (Bytes{0xA2, 0x13, 0xB4, 0x02, 0xFD, 0x36, 0x01, 0x37}));
  EXPECT_EQ(Frame(written.back()), (Bytes{0xA2, 0x13, 0xB4, 0x01, 0xFE, 0x37, 0x37}));
}

TEST_F(MarlexTest, CardCommandsRunOnTheSession) {
  MarlexSession session = Open();
  ASSERT_NE(session, nullptr);
  Bus().SetResponder(reader, [](const Report& request) {
    return std::vector<Report>{Answer(fakehid::CommandOf(request), 0, {0x01, 0x02, 0x03, 0x04})};
  });
  unsigned int serial = 0;
  ASSERT_EQ(M1_SearchCard(session, 0, &serial), 0);
  // The serial is read lowest byte first: 01 02 03 04 becomes 0x04030201.
  EXPECT_EQ(serial, 0x04030201u);
  EXPECT_EQ(PSAM_Select(session, 1), 0);
  // Byte 6 of the newest report shows that PSAM_Select went out as command 0x30.
  EXPECT_EQ(Bus().Written(reader).back()[6], 0x30);
}

}  // namespace
}  // namespace marlex_test
