// bProbe, iOpen, iClose, iIOCtl and the forwarding to the card-data library.
#include <gtest/gtest.h>

#include <cstring>

#include "cardlib/core/card_lib.h"
#include "cardlib/core/result_codes.h"
#include "fake_reader.h"

namespace cardlib {
namespace {

using testing::FakeLibrary;
using testing::FakeReader;

std::vector<std::string> calls;

int STATION_CALL ProbeFound() {
  calls.push_back("bProbe");
  return 0x101;  // only the low byte counts: nonzero
}
// The mirror of ProbeFound: 0x100 is nonzero as an int but its low byte is 0, so a probe that
// tested the whole int would report a reader here.
int STATION_CALL ProbeNothing() { return 0x100; }
int STATION_CALL OpenOk() {
  calls.push_back("iOpen");
  return 0;
}
int STATION_CALL OpenRefused() { return 92; }
// Returns 92 on purpose: Close is still expected to give kOk, so this result must not reach the
// caller.
int STATION_CALL CloseAny() {
  calls.push_back("iClose");
  return 92;
}
// Writing one byte shows that the caller's own buffer arrives here. Of the result 0x1207 only 0x07
// is passed on, which is the 7 the forwarding test expects.
int STATION_CALL ReadBits(const std::uint8_t* key, std::uint8_t* buffer, int length, int offset) {
  calls.push_back("iRead " + std::string(reinterpret_cast<const char*>(key)) + " " +
                  std::to_string(length) + " " + std::to_string(offset));
  buffer[0] = 0x5A;
  return 0x1207;  // passed on as its low byte
}
int STATION_CALL WriteBits(const std::uint8_t* key, const std::uint8_t*, int keySelect, int length,
                           int offset) {
  calls.push_back("iWrite " + std::string(reinterpret_cast<const char*>(key)) + " " +
                  std::to_string(keySelect) + " " + std::to_string(length) + " " +
                  std::to_string(offset));
  return 0;
}
int STATION_CALL ChangeKeys(std::uint8_t*, std::uint8_t*, std::uint8_t*, std::uint8_t*, int sector,
                            int keySelect, int mode) {
  calls.push_back("iChangePwdEx " + std::to_string(sector) + " " + std::to_string(keySelect) + " " +
                  std::to_string(mode));
  return 3;
}

// The map is returned by value, so a test can erase or replace entries without touching another
// test's library. The signatures differ, hence the casts to void*; each pointer has to be cast
// back to its exact type before the call.
std::map<std::string, void*> CardDataFunctions() {
  return {{"bProbe", reinterpret_cast<void*>(&ProbeFound)},
          {"iOpen", reinterpret_cast<void*>(&OpenOk)},
          {"iClose", reinterpret_cast<void*>(&CloseAny)},
          {"iRead", reinterpret_cast<void*>(&ReadBits)},
          {"iWrite", reinterpret_cast<void*>(&WriteBits)},
          {"iChangePwdEx", reinterpret_cast<void*>(&ChangeKeys)}};
}

// The log is global and outlives each fixture, so it is emptied before every test. Members are
// constructed in declaration order, and lib is built from reader, so reader has to stay first.
struct Session : ::testing::Test {
  void SetUp() override { calls.clear(); }
  FakeReader reader;
  CardLib lib{reader};
};

TEST_F(Session, WithoutTheCardDataLibrary) {
  EXPECT_EQ(lib.Open(), code::kNoCardDataLibrary);  // iOpen before bProbe: reader opened
  EXPECT_EQ(reader.log, std::vector<std::string>{"open"});
  EXPECT_EQ(lib.Probe(), 0);
  EXPECT_EQ(lib.Close(), code::kNoCardDataLibrary);
  EXPECT_EQ(reader.log.back(), "close");
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(lib.ReadBin(2, "FFFFFF", buffer, 128, 0), code::kNoCardDataLibrary);
  EXPECT_EQ(lib.WriteBin(2, "FFFFFF", buffer, 1, 128, 0), code::kNoCardDataLibrary);
  EXPECT_EQ(lib.ChangePwdEx(buffer, buffer, buffer, buffer, 1, 1, 0), code::kNoCardDataLibrary);
}

TEST_F(Session, ForwardsByNameAndPassesByteResultsOn) {
  reader.cardDataLibrary = [] { return FakeLibrary(CardDataFunctions()); };
  ASSERT_EQ(lib.Probe(), 1);
  EXPECT_EQ(lib.Open(), code::kOk);
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(lib.ReadBin(2, "KEY", buffer, 128, 512), 7);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(lib.WriteBin(2, "KEY", buffer, 1, 64, 640), 0);
  EXPECT_EQ(lib.ChangePwdEx(buffer, buffer, buffer, buffer, 5, 0, 1), 3);
  EXPECT_EQ(lib.Close(), code::kOk);
  EXPECT_EQ(calls, (std::vector<std::string>{"bProbe", "iOpen", "iRead KEY 128 512",
                                             "iWrite KEY 1 64 640", "iChangePwdEx 5 0 1",
                                             "iClose"}));
  // Forwarded calls go straight to the library: no card or PSAM command passes through the reader.
  EXPECT_TRUE(reader.Sent().empty());
}

// A missing function fails only its own call: with iRead and iOpen gone, Probe and WriteBin still
// work.
TEST_F(Session, ALibraryThatLacksAFunction) {
  reader.cardDataLibrary = [] {
    auto functions = CardDataFunctions();
    functions.erase("iRead");
    functions.erase("iOpen");
    return FakeLibrary(functions);
  };
  ASSERT_EQ(lib.Probe(), 1);
  EXPECT_EQ(lib.Open(), code::kNoCardDataLibrary);
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(lib.ReadBin(2, "KEY", buffer, 8, 0), code::kNoCardDataLibrary);
  EXPECT_EQ(lib.WriteBin(2, "KEY", buffer, 1, 8, 0), 0);

  reader.cardDataLibrary = [] { return FakeLibrary({}); };
  EXPECT_EQ(lib.Probe(), 0);  // no probe function
}

TEST_F(Session, OpenResults) {
  reader.cardDataLibrary = [] {
    auto functions = CardDataFunctions();
    functions["bProbe"] = reinterpret_cast<void*>(&ProbeNothing);
    functions["iOpen"] = reinterpret_cast<void*>(&OpenRefused);
    return FakeLibrary(functions);
  };
  EXPECT_EQ(lib.Probe(), 0);  // loaded, found no reader: the module is still kept
  EXPECT_EQ(lib.Open(), code::kOpenFailed);
  // Now the reader itself refuses to open. The log is cleared first, so an empty log afterwards
  // shows that iOpen was not tried.
  reader.openResult = 16;
  calls.clear();
  EXPECT_EQ(lib.Open(), code::kOpenFailed);
  EXPECT_TRUE(calls.empty());  // the card-data library is not opened
}

TEST_F(Session, IoControlAndVersion) {
  std::uint16_t value = 20;
  EXPECT_EQ(lib.IoControl(1, &value), code::kOk);
  EXPECT_EQ(lib.IoControl(2, &value), code::kOk);
  EXPECT_EQ(lib.IoControl(3, &value), code::kInvalidArgument);
  EXPECT_EQ(lib.IoControl(1, nullptr), code::kInvalidArgument);
  // Two entries for four calls: the unknown control number and the null pointer were refused
  // before they reached the device.
  EXPECT_EQ(reader.log, (std::vector<std::string>{"beep 20", "led 20"}));
  // The device's own 50 is not passed on; both controls turn it into the library's code.
  reader.deviceResult = 50;
  EXPECT_EQ(lib.IoControl(1, &value), code::kDeviceControlFailed);
  EXPECT_EQ(lib.IoControl(2, &value), code::kDeviceControlFailed);
  // The text has 22 characters, so 23 bytes hold it exactly with its terminating null.
  char version[23];
  ASSERT_EQ(lib.GetVersion(version), code::kOk);
  EXPECT_STREQ(version, "TALV Card Dll Ver 0.92");
}

}  // namespace
}  // namespace cardlib
