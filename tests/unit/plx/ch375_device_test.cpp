// The CH375 reader behind the card library's device slots: which operation each slot
// sends, what it maps, and the bit-range transfer over the reader's block commands.
#include <gtest/gtest.h>

#include "plx_fixture.h"
#include "sorncard/card_state.h"
#include "sorncard/plx/ch375_reader_device.h"

namespace {

using plxtest::Bytes;
using plxtest::WithCheck;
using sorncard::CardState;
using sorncard::Ch375ReaderDevice;

const std::uint8_t kKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes kCardSerial = {0xDE, 0xAD, 0xBE, 0xEF};

// The device is built over the fixture's link, so its commands end in the fake driver. `state` is
// where it leaves the card serial and the last raw status, and it is declared before `device`
// because the device is constructed from it.
class Ch375Device : public plxtest::PlxFixture, public ::testing::Test {
 protected:
  Bytes RequestAnswer() const { return WithCheck({0xF0, 0, 0xDE, 0xAD, 0xBE, 0xEF}); }
  // The authentication frame to expect: command, serial, sector, key select, key, check byte. The
  // serial is the one RequestAnswer() hands out, so a match shows that the device carried it over
  // from the card request.
  Bytes Auth(std::uint8_t sector, std::uint8_t keySelect) const {
    Bytes frame{0xD2};
    frame.insert(frame.end(), kCardSerial.begin(), kCardSerial.end());
    frame.push_back(sector);
    frame.push_back(keySelect);
    frame.insert(frame.end(), kKey, kKey + 6);
    return WithCheck(frame);
  }

  CardState state;
  Ch375ReaderDevice device{state, link};
};

TEST_F(Ch375Device, ProbeAndScanOnAReaderWithoutCard) {
  driver.answers = {Bytes{0xF0, 0x08}, Bytes{0xF0, 0x08}};
  // Status 8 still counts as a reader that is there, so Probe gives 1, while ScanCard reports the
  // same status mapped to 51. Status 1 further down gives 0, just as an empty device list does.
  EXPECT_EQ(device.Probe(), 1);
  EXPECT_EQ(device.ScanCard(), 51);
  EXPECT_EQ(device.Kind(), sorncard::kCh375ReaderKind);
  driver.answers = {Bytes{0xF0, 0x01}};
  EXPECT_EQ(device.Probe(), 0);
  driver.devices.clear();
  EXPECT_EQ(device.Probe(), 0);
  EXPECT_EQ(device.ScanCard(), 23);
}

TEST_F(Ch375Device, RequestPutsTheSerialIntoTheInfoBlock) {
  driver.answers = {RequestAnswer()};
  EXPECT_EQ(device.ScanCard(), 0);
  EXPECT_EQ(Bytes(state.DeviceInfoBlock.begin(), state.DeviceInfoBlock.begin() + 4), kCardSerial);
  EXPECT_EQ(state.DeviceInfoBlock[4], 0);
}

TEST_F(Ch375Device, BeepAndDeviceInfoKeepTheRawStatus) {
  driver.answers = {Bytes{0x0F, 0x05}};
  // Status 5 makes the beep operation return 22. The slot returns that value mapped, 26, and keeps
  // the unmapped 22 in LastErrorByte. The argument 0x1F4 goes out low byte first, as F4 01.
  EXPECT_EQ(device.Beep(0x1F4), 26);
  EXPECT_EQ(state.LastErrorByte, 22);
  EXPECT_EQ(driver.requests.back(), WithCheck({0x0F, 0xF4, 0x01}));
  std::uint8_t number[4] = {};
  driver.answers = {WithCheck({0x1E, 0, 1, 2, 3, 4})};
  EXPECT_EQ(device.DeviceInfo(number), 0);
  EXPECT_EQ(number[3], 4);
  EXPECT_EQ(state.LastErrorByte, 0);
  driver.answers = {Bytes{0x1E, 0x0A}};
  EXPECT_EQ(device.DeviceInfo(number), 53);
  EXPECT_EQ(state.LastErrorByte, 10);
  // Other operations leave the byte alone.
  driver.answers = {Bytes{0xF0, 0x08}};
  device.ScanCard();
  EXPECT_EQ(state.LastErrorByte, 10);
  // No buffer: 106 as from the HID reader, before anything is sent.
  const std::size_t sent = driver.requests.size();
  // A good answer is ready here, so a request sent despite the null buffer would show both in the
  // request count and as a 0 in LastErrorByte.
  driver.answers = {WithCheck({0x1E, 0, 1, 2, 3, 4})};
  EXPECT_EQ(device.DeviceInfo(nullptr), 106);
  EXPECT_EQ(driver.requests.size(), sent);
  EXPECT_EQ(state.LastErrorByte, 10);
}

TEST_F(Ch375Device, IoControlBeepsWithFiftyAndReturnsTheRawResult) {
  driver.answers = {Bytes{0x0F, 0x05}};
  // The raw 22 comes back, where Beep would give 26. The arguments 7 and 8 do not reach the frame,
  // which carries 50 as a low and a high byte.
  EXPECT_EQ(device.IoControl(1, 7, 8), 22);
  EXPECT_EQ(driver.requests.back(), WithCheck({0x0F, 50, 0}));
  driver.blocks.clear();
  EXPECT_EQ(device.IoControl(2, 0, 0), 101);
  EXPECT_TRUE(driver.blocks.empty());
}

TEST_F(Ch375Device, FixedSlots) {
  EXPECT_EQ(device.ControlLed(1), 0);
  EXPECT_EQ(device.OpenY(), 0);
  EXPECT_EQ(device.NoOp(), 0);
  EXPECT_EQ(device.ReservedOp(), 103);
  EXPECT_EQ(device.Close(), 0);
  EXPECT_TRUE(driver.blocks.empty());
}

TEST_F(Ch375Device, WritesBelowBit512AreRefusedUnsent) {
  const Bytes data(16, 0x5A);
  // With 128 bits to a block, bit 511 is the last one of block 3, so the first bit a write may
  // start at belongs to block 4.
  EXPECT_EQ(device.WriteBits(kKey, data.data(), 1, 8, 511), 170);
  EXPECT_EQ(device.WriteBits(kKey, data.data(), 1, 128, 0), 170);
  EXPECT_TRUE(driver.blocks.empty());
}

// Bit 512 is 4 * 128, the start of block 4, which is the first block of sector 1 at four blocks to
// a sector. All 128 bits are replaced, so no read comes before the write.
TEST_F(Ch375Device, WholeBlockWriteAtBit512AuthenticatesSectorOneWithKeySelectZero) {
  const Bytes data(16, 0x5A);
  driver.answers = {RequestAnswer(), Bytes{0xD2, 0}, Bytes{0xA5, 0}};
  EXPECT_EQ(device.WriteBits(kKey, data.data(), 1, 128, 512), 0);
  ASSERT_EQ(driver.requests.size(), 3u);
  EXPECT_EQ(driver.requests[0], Bytes{0xF0});
  EXPECT_EQ(driver.requests[1], Auth(1, 0));
  Bytes write{0xA5, 4};
  write.insert(write.end(), data.begin(), data.end());
  EXPECT_EQ(driver.requests[2], WithCheck(write));
}

TEST_F(Ch375Device, PartialWriteReadsTheBlockFirstAndMergesOnlyItsBits) {
  Bytes stored(16, 0x00);
  Bytes readAnswer{0xB4, 0};
  readAnswer.insert(readAnswer.end(), stored.begin(), stored.end());
  driver.answers = {RequestAnswer(), Bytes{0xD2, 0}, WithCheck(readAnswer), Bytes{0xA5, 0}};
  const std::uint8_t bits[1] = {0xFF};
  // Bits 516 to 519: the low half of byte 0 of block 4.
  EXPECT_EQ(device.WriteBits(kKey, bits, 0, 4, 516), 0);
  // Bit 516 is 4 * 128 + 4, and bits count from the top of a byte, so the four set bits turn a
  // stored 0x00 into 0x0F. The block read is the extra request compared with a whole-block write.
  ASSERT_EQ(driver.requests.size(), 4u);
  EXPECT_EQ(driver.requests[2], WithCheck({0xB4, 4}));
  Bytes expected(16, 0x00);
  expected[0] = 0x0F;
  Bytes write{0xA5, 4};
  write.insert(write.end(), expected.begin(), expected.end());
  EXPECT_EQ(driver.requests[3], WithCheck(write));
}

TEST_F(Ch375Device, ReadAuthenticatesWithKeySelectOneAndMapsTheCheckByteFault) {
  Bytes data(16);
  for (std::size_t i = 0; i < 16; ++i) data[i] = static_cast<std::uint8_t>(0xC0 + i);
  Bytes good{0xB4, 0};
  good.insert(good.end(), data.begin(), data.end());
  driver.answers = {RequestAnswer(), Bytes{0xD2, 0}, WithCheck(good)};
  std::uint8_t out[2] = {};
  // Bit 1040 is 8 * 128 + 16, so the range starts 16 bits into block 8. Block 8 lies in sector 2,
  // hence Auth(2, 1).
  EXPECT_EQ(device.ReadBits(kKey, out, 16, 8 * 130), 0);  // block 8, bytes 2 and 3
  EXPECT_EQ(driver.requests[1], Auth(2, 1));
  EXPECT_EQ(driver.requests[2], WithCheck({0xB4, 8}));
  EXPECT_EQ(out[0], 0xC2);
  EXPECT_EQ(out[1], 0xC3);

  Bytes bad = good;
  bad.push_back(0x00);  // wrong check byte
  driver.answers = {RequestAnswer(), Bytes{0xD2, 0}, bad};
  EXPECT_EQ(device.ReadBits(kKey, out, 16, 8 * 130), 28);
}

TEST_F(Ch375Device, FailedAuthenticationEndsTheTransfer) {
  driver.answers = {RequestAnswer(), Bytes{0xD2, 0x0B}};
  std::uint8_t out[16] = {};
  // Status 11 comes back mapped to 56, and the count of two shows that no block read follows a
  // refused key.
  EXPECT_EQ(device.ReadBits(kKey, out, 128, 0), 56);
  EXPECT_EQ(driver.requests.size(), 2u);
}

TEST_F(Ch375Device, ChangeKeysSendTheSerialOfTheLastRequest) {
  // Only the first four bytes may go out as the serial; 0x55 and 0x66 must not appear in the
  // frames.
  state.DeviceInfoBlock = {0x01, 0x02, 0x03, 0x04, 0x55, 0x66};
  const std::uint8_t keyA[6] = {1, 1, 1, 1, 1, 1}, keyB[6] = {2, 2, 2, 2, 2, 2};
  const std::uint8_t access[4] = {0xFF, 0x07, 0x80, 0x69};
  driver.answers = {WithCheck({0x3C, 0, 9, 9, 9, 9}), WithCheck({0xF1, 0, 9, 9, 9, 9})};
  // The last argument, 5, goes right behind the command byte, and 3 and 4 follow the serial.
  EXPECT_EQ(device.ChangeKey(keyA, keyB, 3, 4, 5), 0);
  EXPECT_EQ(driver.requests[0],
            WithCheck({0x3C, 5, 1, 2, 3, 4, 3, 4, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
  // The 17 bytes behind kKey are key A, the four access bytes, key B and the low byte of 0x102,
  // which is 0x02.
  EXPECT_EQ(device.ChangeKeyEx(keyA, access, keyB, kKey, 6, 0, 0x102), 0);
  EXPECT_EQ(driver.requests[1],
            WithCheck({0xF1, 16, 1, 2, 3, 4, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1,
                       1, 1, 1, 1, 0xFF, 0x07, 0x80, 0x69, 2, 2, 2, 2, 2, 2, 0x02}));
  // The serial that came back is dropped.
  EXPECT_EQ(state.DeviceInfoBlock[0], 0x01);
  EXPECT_EQ(device.ChangeKey(nullptr, keyB, 0, 0, 0), 106);
}

}  // namespace
