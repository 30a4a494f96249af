// The exports' rules: nothing before a reader is selected, the reader choice, the HID-only
// exports under the CH375 reader, and the PSAM exports on the HID link.
#include "sorncard/card_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_reader.h"
#include "sorncard/hid_reader_device.h"
#include "sorncard/plx/ch375_reader_device.h"

namespace {

using sorncard_test::Bytes;
using sorncard_test::FakeReader;
using sorncard_test::Sent;

void Ignore(const std::string&) {}

// A second reader that is found or not, counting the calls that reach it.
class OtherReader final : public sorncard::ReaderDevice {
 public:
  // The fake takes the CH375 kind, so code that asks a device for its kind takes it for the second
  // reader and not for the HID one.
  OtherReader() : ReaderDevice(sorncard::kCh375ReaderKind) {}
  // Probe returns this unchanged. It starts at 0, so the HID reader is the only one that can be
  // selected until a test sets it to 1.
  int found = 0;
  int calls = 0;
  // Probing bypasses Call, so calls counts operations only and a bProbe in the middle of a test
  // does not disturb it.
  int Probe() override { return found; }
  sorncard::ResultByte LastError() override { return Call(); }
  sorncard::ResultByte ControlLed(std::int32_t) override { return Call(); }
  sorncard::ResultByte Beep(std::int32_t) override { return Call(); }
  sorncard::ResultByte OpenY() override { return Call(); }
  sorncard::ResultByte NoOp() override { return Call(); }
  sorncard::ResultByte ScanCard() override { return Call(); }
  sorncard::ResultByte ReservedOp() override { return Call(); }
  sorncard::ResultByte Close() override { return Call(); }
  sorncard::ResultByte ReadBits(const std::uint8_t*, std::uint8_t*, std::int32_t,
                                std::int32_t) override { return Call(); }
  sorncard::ResultByte WriteBits(const std::uint8_t*, const std::uint8_t*, std::int32_t,
                                 std::int32_t, std::int32_t) override { return Call(); }
  sorncard::ResultByte IoControl(std::int32_t, std::int32_t, std::int32_t) override { return Call(); }
  sorncard::ResultByte DeviceInfo(std::uint8_t*) override { return Call(); }
  sorncard::ResultByte ChangeKey(const std::uint8_t*, const std::uint8_t*, std::int32_t,
                                 std::int32_t, std::int32_t) override { return Call(); }
  sorncard::ResultByte ChangeKeyEx(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                   const std::uint8_t*, std::int32_t, std::int32_t,
                                   std::int32_t) override { return Call(); }
  sorncard::ResultByte AuthSector(const std::uint8_t*, std::int32_t, std::int32_t,
                                  const std::uint8_t*) override { return Call(); }

 private:
  // The operations all end here. The 7 differs from the 0, 92, 101 and 255 that the tests expect
  // elsewhere, so a 7 coming out of an export shows that this device's own result was passed
  // through.
  sorncard::ResultByte Call() {
    ++calls;
    return 7;
  }
};

// Members are constructed in declaration order, and hid and api are built from the ones above
// them, so the order must stay. GoogleTest makes a new fixture for each test, so no selected
// reader carries over from one test to the next.
struct CardApiTest : ::testing::Test {
  sorncard::CardState state;
  FakeReader reader;
  sorncard::HidReaderDevice hid{state, reader, Ignore};
  OtherReader other;
  // The one FakeReader is both the link under hid and the api's last argument, so commands of the
  // HID device and of the PSAM exports are recorded in the same sent list.
  sorncard::CardApi api{state, hid, other, reader};
};

// Every export that needs a reader, each with harmless arguments.
std::vector<std::pair<const char*, std::function<int(sorncard::CardApi&)>>> ReaderExports() {
  // Static storage lets the lambdas below use these without a capture, and keeps them alive after
  // the table has been returned. Contents left by one call are still there for the next, so tests
  // using the table look at results and not at the buffers.
  static std::uint8_t key[6] = {}, buffer[1024] = {}, flag = 0, length = 0;
  // Five bytes is inside the accepted APDU length of 4 to 254, so the length check cannot hide the
  // 92 or 255 that the tests look for.
  static const std::uint8_t apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
  return {
      {"iOpen", [](sorncard::CardApi& a) { return a.iOpen(); }},
      {"iClose", [](sorncard::CardApi& a) { return a.iClose(); }},
      {"iBeep", [](sorncard::CardApi& a) { return a.iBeep(1); }},
      {"iDevice", [](sorncard::CardApi& a) { return a.iDevice(buffer); }},
      {"iScanCard", [](sorncard::CardApi& a) { return a.iScanCard(); }},
      {"iRead", [](sorncard::CardApi& a) { return a.iRead(key, buffer, 8, 128); }},
      {"iWrite", [](sorncard::CardApi& a) { return a.iWrite(key, buffer, 1, 8, 128); }},
      {"iIOCtl", [](sorncard::CardApi& a) { return a.iIOCtl(1, 0, 0); }},
      {"iChangePwd", [](sorncard::CardApi& a) { return a.iChangePwd(key, key, 0, 0, 0); }},
      {"iChangePwdEx",
       [](sorncard::CardApi& a) { return a.iChangePwdEx(key, key, key, key, 1, 1, 3); }},
      {"iContrlLED", [](sorncard::CardApi& a) { return a.iContrlLED(1); }},
      {"iCPU_SelectPSAM", [](sorncard::CardApi& a) { return a.iCPU_SelectPSAM(1); }},
      {"iSAM_ReadOther_Response",
       [](sorncard::CardApi& a) { return a.iSAM_ReadOther_Response(&flag, &length, buffer); }},
      {"iCPU_SendData",
       [](sorncard::CardApi& a) { return a.iCPU_SendData(5, apdu, &length, buffer); }},
      {"iWriteY", [](sorncard::CardApi& a) { return a.iWriteY(); }},
      {"iOpenY", [](sorncard::CardApi& a) { return a.iOpenY(); }},
  };
}

// These must match the names in ReaderExports letter for letter. A name that is not found here is
// expected to reach the second reader and return 7.
const std::vector<std::string> kHidOnly = {"iContrlLED", "iCPU_SelectPSAM",
                                           "iSAM_ReadOther_Response", "iCPU_SendData", "iWriteY",
                                           "iOpenY"};

TEST_F(CardApiTest, NothingBeforeAReaderIsSelected) {
  reader.open = true;  // even an open link is not used
  for (auto& [name, call] : ReaderExports()) EXPECT_EQ(call(api), 92) << name;
  EXPECT_TRUE(reader.sent.empty());
  EXPECT_EQ(other.calls, 0);
  // iGetLastError is left out of the table because it answers without a reader, here with the 0 of
  // a fresh state.
  EXPECT_EQ(api.iGetLastError(), 0);
}

TEST_F(CardApiTest, FailedProbeDeselectsAndKeepsTheLastOpenResult) {
  ASSERT_EQ(api.bProbe(), 1);
  EXPECT_EQ(state.CurrentDevice, &hid);
  // Both products now fail with different codes. The second is tried last, so the 93 expected
  // below shows that the last open's result is the one kept, not the 16.
  reader.openResults = {{0x5678, 16}, {0x5689, 93}};
  EXPECT_EQ(api.bProbe(), 0);
  EXPECT_EQ(api.iGetLastError(), 93);
  reader.sent.clear();
  for (auto& [name, call] : ReaderExports()) EXPECT_EQ(call(api), 92) << name;
  EXPECT_TRUE(reader.sent.empty());
}

TEST_F(CardApiTest, HidWinsOverTheSecondReader) {
  other.found = 1;
  EXPECT_EQ(api.bProbe(), 1);
  EXPECT_EQ(state.CurrentDevice, &hid);
  // With no entries left, both product ids answer 16. The HID probe fails and the choice falls to
  // the other reader.
  reader.openResults.clear();
  EXPECT_EQ(api.bProbe(), 1);
  EXPECT_EQ(state.CurrentDevice, &other);
  EXPECT_EQ(api.iGetLastError(), 16);  // the second reader's probe leaves it alone
}

TEST_F(CardApiTest, HidOnlyExportsRefuseTheSecondReader) {
  other.found = 1;
  reader.openResults.clear();
  ASSERT_EQ(api.bProbe(), 1);
  reader.sent.clear();
  for (auto& [name, call] : ReaderExports()) {
    const bool hidOnly = std::find(kHidOnly.begin(), kHidOnly.end(), name) != kHidOnly.end();
    // Reset for each export, so the count below shows exactly one device call per forwarded export
    // and none for a refused one.
    other.calls = 0;
    EXPECT_EQ(call(api), hidOnly ? 255 : 7) << name;
    EXPECT_EQ(other.calls, hidOnly ? 0 : 1) << name;
  }
  EXPECT_TRUE(reader.sent.empty());
}

TEST_F(CardApiTest, OpenBeepsOnceAndPsamGoesReshaped) {
  ASSERT_EQ(api.bProbe(), 1);
  EXPECT_EQ(api.iOpen(), 0);
  // The value 50 travels low byte first as {50, 0}. As this is the whole list, neither the probe
  // nor iOpen sends any other command.
  EXPECT_EQ(reader.sent, (std::vector<Sent>{{0x02, {50, 0}}}));

  reader.sent.clear();
  const std::uint8_t apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
  std::uint8_t length = 0xEE, answer[256] = {};
  api.iCPU_SendData(5, apdu, &length, answer);
  ASSERT_EQ(reader.sent.size(), 1u);
  // The payload starts with 4, one less than the APDU length of 5. The first four APDU bytes
  // follow, then an inserted 0x00, then the last byte 0x08.
  EXPECT_EQ(reader.sent[0], (Sent{0x31, {0x04, 0x00, 0x84, 0x00, 0x00, 0x00, 0x08}}));
  // Only the low byte of the slot argument is sent: 0x102 becomes 0x02.
  EXPECT_EQ(api.iCPU_SelectPSAM(0x102), 0);
  EXPECT_EQ(reader.sent.back(), (Sent{0x30, {0x02}}));
}

// A trailer sector above 15 and a PSAM APDU length outside 4 to 254 are refused with 101
// before anything is sent, whichever reader is selected; in range they are sent.
TEST_F(CardApiTest, OutOfRangeSectorAndApduLengthRefusedUnsent) {
  static std::uint8_t key[6] = {}, access[4] = {}, length = 0, answer[256] = {};
  // Larger than the longest length tried, 260, so every positive length in the table stays inside
  // the array.
  static const std::uint8_t apdu[300] = {0x00, 0x84, 0x00, 0x00, 0x08};
  struct Case {
    const char* name;
    std::function<int(sorncard::CardApi&)> call;
    bool hidOnly;
  };
  // The sector is captured by value because the parameter is gone by the time the returned lambda
  // runs.
  const auto changeOf = [](std::int32_t sector) {
    return [sector](sorncard::CardApi& a) {
      return a.iChangePwdEx(key, access, key, key, sector, 1, 3);
    };
  };
  const auto sendOf = [](std::int32_t n) {
    return [n](sorncard::CardApi& a) { return a.iCPU_SendData(n, apdu, &length, answer); };
  };
  // Some values would pass if they were cut to a byte before the check: sector 256 would become 0
  // and length 260 would become 4. The check has to see the full 32-bit argument.
  const Case refused[] = {
      {"sector 16", changeOf(16), false},     {"sector 256", changeOf(256), false},
      {"sector -1", changeOf(-1), false},     {"length 3", sendOf(3), true},
      {"length 255", sendOf(255), true},      {"length 260", sendOf(260), true},
      {"length -1", sendOf(-1), true},        {"length 0", sendOf(0), true},
  };
  ASSERT_EQ(api.bProbe(), 1);
  for (const Case& c : refused) {
    reader.sent.clear();
    EXPECT_EQ(c.call(api), 101) << c.name;
    EXPECT_TRUE(reader.sent.empty()) << c.name;
  }
  // The accepted edges. Only the fact that something was sent matters here, so the results are not
  // compared.
  for (const Case& c : {Case{"sector 15", changeOf(15), false}, Case{"length 4", sendOf(4), true},
                        Case{"length 254", sendOf(254), true}}) {
    reader.sent.clear();
    c.call(api);
    EXPECT_FALSE(reader.sent.empty()) << c.name;
  }
  // The CH375 reader: the sector refused before the reader is reached.
  other.found = 1;
  reader.openResults.clear();
  ASSERT_EQ(api.bProbe(), 1);
  for (const Case& c : refused) {
    other.calls = 0;
    // The order of checks shows here: a PSAM export refuses the reader with 255 before it looks at
    // the length, while the sector is checked before the device is called.
    EXPECT_EQ(c.call(api), c.hidOnly ? 255 : 101) << c.name;
    EXPECT_EQ(other.calls, 0) << c.name;
  }
}

TEST_F(CardApiTest, CloseKeepsTheReaderSelected) {
  ASSERT_EQ(api.bProbe(), 1);
  // Closing leaves CurrentDevice set. The later calls therefore still reach the HID device, and
  // iScanCard can reopen the link without a new bProbe.
  EXPECT_EQ(api.iClose(), 0);
  EXPECT_FALSE(reader.open);
  EXPECT_EQ(api.iBeep(50), 92);  // the link's own code for a closed link
  EXPECT_EQ(api.iScanCard(), 0);  // reopens
  // The scan has just reopened the link, so the closed state checked next is the work of iWriteY.
  EXPECT_EQ(api.iWriteY(), 0);
  EXPECT_FALSE(reader.open);
}

TEST(Ch375Placeholder, FindsNoReader) {
  sorncard::CardState state;
  sorncard::Ch375ReaderDevice device(state);
  EXPECT_EQ(device.Probe(), 0);
  EXPECT_EQ(device.Kind(), 2);
}

}  // namespace
