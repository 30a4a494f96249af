// The HID reader device over an in-process reader: which commands each operation sends,
// with which bytes, and what it leaves in the process-wide state.
#include "sorncard/hid_reader_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_reader.h"

namespace {

using sorncard_test::Bytes;
using sorncard_test::FakeReader;
using sorncard_test::Sent;

// Shared by the tests in this file, so the fixture's constructor empties it before each one.
std::vector<std::string> shown;
void Record(const std::string& text) { shown.push_back(text); }

// No byte value repeats across these four arrays, so a recorded payload shows which argument ended
// up in which place.
const std::uint8_t kKey[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const std::uint8_t kKeyA[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
const std::uint8_t kKeyB[6] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
const std::uint8_t kAccess[4] = {0xC1, 0xC2, 0xC3, 0xC4};

struct HidDevice : ::testing::Test {
  // The link is opened by setting the flag, so opens stays empty until the device itself opens a
  // product.
  HidDevice() { reader.open = true; shown.clear(); }
  sorncard::CardState state;
  FakeReader reader;
  sorncard::HidReaderDevice device{state, reader, Record};
};

TEST_F(HidDevice, ProbeTriesBothProductsAndKeepsEachResult) {
  const struct {
    std::uint8_t first, second;
    int found;
    // The expected number of opens: a first product that answers 0 ends the probe, otherwise the
    // second is tried too.
    std::size_t opens;
  } cases[] = {{0, 0, 1, 1}, {16, 0, 1, 2}, {16, 16, 0, 2}, {16, 93, 0, 2}};
  for (const auto& c : cases) {
    FakeReader fresh;
    fresh.openResults = {{0x5678, c.first}, {0x5689, c.second}};
    sorncard::HidReaderDevice probed(state, fresh, Record);
    EXPECT_EQ(probed.Probe(), c.found);
    EXPECT_EQ(fresh.opens.size(), c.opens);
    // The state keeps the result of the last open made, so {16, 93} leaves 93 and {16, 0} leaves
    // 0.
    EXPECT_EQ(state.LastErrorByte, c.opens == 1 ? c.first : c.second);
  }
}

TEST_F(HidDevice, ScanReadsStatusThenSelectsTheCard) {
  // Filled with 0xEE so that the zeros expected below must have been written by DeviceInfo.
  Bytes info(16, 0xEE);
  ASSERT_EQ(device.DeviceInfo(info.data()), 0);
  EXPECT_EQ(info, Bytes(16, 0));  // nothing before a scan

  ASSERT_EQ(device.ScanCard(), 0);
  // The last request, 0x05, carries the four serial bytes that 0x04 has just answered, so the
  // steps cannot change places.
  EXPECT_EQ(reader.sent, (std::vector<Sent>{{0x01, {}}, {0x03, {0}}, {0x04, {0}}, {0x05, {1, 2, 3, 4}}}));
  ASSERT_EQ(device.DeviceInfo(info.data()), 0);
  // Status bytes 18 to 29 are reported. That is 12 bytes, and four zeros fill the answer up to 16.
  Bytes expected(reader.status.begin() + 18, reader.status.end());
  expected.resize(16, 0);
  EXPECT_EQ(info, expected);
}

TEST_F(HidDevice, ScanStopsAtTheFailingStepAndKeepsItsResult) {
  for (std::uint8_t failing : Bytes{0x01, 0x03, 0x04, 0x05}) {
    FakeReader fresh;
    fresh.open = true;
    fresh.failCommand = failing;
    fresh.failWith = 0x2F;
    sorncard::HidReaderDevice scanned(state, fresh, Record);
    EXPECT_EQ(scanned.ScanCard(), 0x2F);
    EXPECT_EQ(state.LastErrorByte, 0x2F);
    // The failing command is the last one sent, so no later step runs after a refusal.
    EXPECT_EQ(fresh.sent.back().command, failing);
  }
}

TEST_F(HidDevice, ScanReopensAClosedLinkOr104) {
  device.Close();
  ASSERT_EQ(device.ScanCard(), 0);
  EXPECT_EQ(reader.opens, std::vector<std::uint16_t>{0x5678});
  EXPECT_EQ(reader.sent.front().command, 0x01);

  device.Close();
  reader.openResults.clear();
  // The caller gets 104 for the failed reopening, while the open's own code 16 stays in the state.
  EXPECT_EQ(device.ScanCard(), 104);
  EXPECT_EQ(state.LastErrorByte, 16);
}

TEST_F(HidDevice, ReadLightsTheLedAroundEveryPath) {
  Bytes buffer(2);
  // A null key gives 106, yet the LED is still switched on and off again around the refusal.
  EXPECT_EQ(device.ReadBits(nullptr, buffer.data(), 16, 120), 106);
  EXPECT_EQ(reader.sent, (std::vector<Sent>{{0x22, {1, 0}}, {0x22, {0, 0}}}));

  reader.sent.clear();
  // Sixteen bits from bit 120 are bytes 15 and 16, which lie in blocks 0 and 1. Both blocks are
  // read, but one authentication is enough because they share sector 0.
  ASSERT_EQ(device.ReadBits(kKey, buffer.data(), 16, 120), 0);
  EXPECT_EQ(reader.sent, (std::vector<Sent>{{0x22, {1, 0}},
                                            {0x08, {0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
                                            {0x09, {0, 0}},
                                            {0x0B, {0}},
                                            {0x0B, {1}},
                                            {0x22, {0, 0}}}));
  EXPECT_EQ(buffer, (Bytes{15, 16}));
}

TEST_F(HidDevice, WriteKeySelectAndProtectedStart) {
  const Bytes data(16, 0x5A);
  // Bit 100 lies in block 0, which covers bits 0 to 127. The refusal comes before even the LED
  // command, while a start at bit 128 is accepted below.
  EXPECT_EQ(device.WriteBits(kKey, data.data(), 1, 8, 100), 170);
  EXPECT_TRUE(reader.sent.empty());

  // Only a low byte of 1 selects key A (key type 0); anything else key B (type 1).
  const struct {
    std::int32_t select;
    std::uint8_t keyType;
  } cases[] = {{1, 0}, {0x101, 0}, {0, 1}, {2, 1}, {-1, 1}};
  for (const auto& c : cases) {
    reader.sent.clear();
    ASSERT_EQ(device.WriteBits(kKey, data.data(), c.select, 128, 128), 0);
    // The 128 bits cover block 1 completely, so it is written without being read first.
    EXPECT_EQ(reader.Codes(), (Bytes{0x22, 0x08, 0x09, 0x0C, 0x22})) << c.select;
    EXPECT_EQ(reader.sent[1].payload[0], c.keyType) << c.select;
    EXPECT_EQ(reader.sent[2].payload, (Bytes{c.keyType, 0})) << c.select;
  }
  EXPECT_EQ(Bytes(reader.card.begin() + 16, reader.card.begin() + 32), data);
}

TEST_F(HidDevice, ChangeKeyExTrailerImages) {
  // Trailer of sector 3 (block 15) as the card reads it: bytes 240..255.
  const Bytes trailerAccess{246, 247, 248, 249};
  const Bytes trailerKeyB{250, 251, 252, 253, 254, 255};
  // Builds the expected 18-byte request: sector, six bytes of key A, four access bytes, a zero,
  // six bytes of key B.
  auto changeCb = [](const Bytes& access, const std::uint8_t* keyB) {
    Bytes p{3, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    p.insert(p.end(), access.begin(), access.end());
    p.push_back(0);
    p.insert(p.end(), keyB, keyB + 6);
    return Sent{0x12, p};
  };
  // Mode 3 takes everything from the caller and reads nothing. Mode 2 keeps the card's access
  // bytes, and mode 0 keeps its key B as well. The new key A comes from the caller in all three.
  const struct {
    std::int32_t mode;
    std::vector<Sent> after;  // what follows the load and authentication
  } cases[] = {
      {3, {changeCb(Bytes(kAccess, kAccess + 4), kKeyB)}},
      {2, {{0x0B, {15}}, changeCb(trailerAccess, kKeyB)}},
      {0, {{0x0B, {15}}, changeCb(trailerAccess, trailerKeyB.data())}},
  };
  for (const auto& c : cases) {
    reader.sent.clear();
    // Sector 0x103 is cut to its low byte 3, whose trailer is block 3 * 4 + 3 = 15. The API's
    // range check on the full value is not involved here.
    ASSERT_EQ(device.ChangeKeyEx(kKeyA, kAccess, kKeyB, kKey, 0x103, 1, c.mode), 0);
    std::vector<Sent> expected{{0x08, {0, 3, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}, {0x09, {0, 3}}};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(reader.sent, expected) << c.mode;
  }
  // Modes 0 and 2 read neither the access bytes nor (mode 0) new key B.
  reader.sent.clear();
  EXPECT_EQ(device.ChangeKeyEx(kKeyA, nullptr, nullptr, kKey, 3, 1, 0), 0);
  EXPECT_EQ(reader.sent.back(), changeCb(trailerAccess, trailerKeyB.data()));
}

TEST_F(HidDevice, ChangeKeyExStopsAtTheFirstFailure) {
  // Mode 1 is refused with 101, and the next call's missing access bytes in mode 3 with 106, both
  // before anything is sent.
  EXPECT_EQ(device.ChangeKeyEx(kKeyA, kAccess, kKeyB, kKey, 2, 1, 1), 101);
  EXPECT_EQ(device.ChangeKeyEx(kKeyA, nullptr, kKeyB, kKey, 2, 1, 3), 106);
  EXPECT_TRUE(reader.sent.empty());

  // The failing block read 0x0B is tried in mode 2 because mode 3 does not read the trailer. In
  // each case the trailer change 0x12 must not follow.
  const struct {
    std::uint8_t failing;
    std::int32_t mode;
    Bytes codes;
  } cases[] = {{0x08, 3, {0x08}}, {0x09, 3, {0x08, 0x09}}, {0x0B, 2, {0x08, 0x09, 0x0B}}};
  for (const auto& c : cases) {
    reader.sent.clear();
    reader.failCommand = c.failing;
    reader.failWith = 0x33;
    EXPECT_EQ(device.ChangeKeyEx(kKeyA, kAccess, kKeyB, kKey, 2, 1, c.mode), 0x33);
    EXPECT_EQ(reader.Codes(), c.codes);
  }
}

TEST_F(HidDevice, ChangeKeyExKeySelectZeroMeansKeyB) {
  const struct {
    std::int32_t select;
    std::uint8_t keyType;
  } cases[] = {{0, 1}, {0x100, 1}, {1, 0}, {2, 0}};
  // The rule differs from WriteBits: here a low byte of 0 selects key B and anything else key A. A
  // select of 2 means key A here but key B there.
  for (const auto& c : cases) {
    reader.sent.clear();
    ASSERT_EQ(device.ChangeKeyEx(kKeyA, kAccess, kKeyB, kKey, 1, c.select, 3), 0);
    EXPECT_EQ(reader.sent[0].payload[0], c.keyType) << c.select;
  }
}

TEST_F(HidDevice, SmallOperations) {
  EXPECT_EQ(device.ControlLed(0x0105), 0);
  EXPECT_EQ(device.IoControl(1, 7, 8), 0);
  EXPECT_EQ(device.Beep(0x12345), 0);
  // The LED value is cut to its low byte 5. IoControl 1 ignores the 7 and 8 and sends the same
  // request as a beep of 50. Beep keeps the low 16 bits, so 0x12345 goes out as 0x45, 0x23.
  EXPECT_EQ(reader.sent, (std::vector<Sent>{{0x22, {0x05, 0}}, {0x02, {50, 0}}, {0x02, {0x45, 0x23}}}));
  reader.sent.clear();
  EXPECT_EQ(device.IoControl(2, 0, 0), 101);
  EXPECT_EQ(device.ChangeKey(kKey, kKey, 0, 0, 0), 101);
  EXPECT_EQ(device.ReservedOp(), 103);
  EXPECT_EQ(device.NoOp(), 0);
  EXPECT_TRUE(reader.sent.empty());
  EXPECT_EQ(device.Kind(), 1);
}

TEST_F(HidDevice, OpenYRewritesSectorTwoSixTimesAndShowsEachResult) {
  // Every trailer change fails, yet OpenY goes through all six rewrites and returns 0. The
  // failures appear only in the shown texts.
  reader.failCommand = 0x12;
  reader.failWith = 0x1F;
  EXPECT_EQ(device.OpenY(), 0);
  EXPECT_EQ(shown, std::vector<std::string>(6, "iOpenY err:1f"));
  std::vector<Bytes> trailers;
  for (const Sent& s : reader.sent) {
    if (s.command == 0x12) trailers.push_back(s.payload);
  }
  ASSERT_EQ(trailers.size(), 6u);
  const Bytes ff(6, 0xFF);
  auto trailer = [&](Bytes access) {
    Bytes p{2};
    p.insert(p.end(), ff.begin(), ff.end());
    p.insert(p.end(), access.begin(), access.end());
    p.push_back(0);
    p.insert(p.end(), ff.begin(), ff.end());
    return p;
  };
  for (std::size_t i = 0; i < 6; ++i) {
    // The access bytes alternate: the first, third and fifth rewrites carry one set, the others
    // the second, with both keys all 0xFF throughout.
    EXPECT_EQ(trailers[i], trailer(i % 2 == 0 ? Bytes{0xFF, 0x07, 0x80, 0x69}
                                               : Bytes{0x08, 0x77, 0x8F, 0x69}));
  }
  // Key B (type 1) before the first rewrite, key A (type 0) before the second.
  const auto firstLoad = std::find_if(reader.sent.begin(), reader.sent.end(),
                                      [](const Sent& s) { return s.command == 0x08; });
  // Has to stop the test here, because the next line dereferences the iterator.
  ASSERT_NE(firstLoad, reader.sent.end());
  EXPECT_EQ(firstLoad->payload[0], 1);
}

}  // namespace
