// The device channel against an in-process driver: slots, the search, the command
// blocks byte for byte, and the 64-byte limits both ways.
#include <gtest/gtest.h>

#include <string>

#include "fake_ch375.h"
#include "sorncard/ch375/device_channel.h"
#include "sorncard/ch375/tick_delay.h"

namespace {

using namespace sorncard::ch375;
using ch375test::Bytes;
using ch375test::FakeCh375;

// Builds the expected driver block: code and length as little-endian 32-bit words, data from byte
// 8, zeros up to size. Block(7, 1, {0xF0}, 9) gives 07 00 00 00 01 00 00 00 F0. The size must be
// at least 8 plus the data length, or the copy runs past the end.
Bytes Block(std::uint32_t code, std::uint32_t length, Bytes data, std::size_t size) {
  Bytes block(size, 0);
  for (unsigned i = 0; i < 4; ++i) {
    block[i] = static_cast<std::uint8_t>(code >> (8 * i));
    block[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  std::copy(data.begin(), data.end(), block.begin() + 8);
  return block;
}

// The table is built on the driver, so the driver is declared first and destroyed last. Each test
// gets a new pair, with one device that opens and no slot in use.
class Channel : public ::testing::Test {
 protected:
  FakeCh375 driver;
  DeviceSlotTable table{driver};
};

// 16 is the first number past the last slot. -2 checks that not every negative number means a
// search: the default device would open, and opens would then be 1.
TEST_F(Channel, SlotsOutOfRangeOpenNothing) {
  for (const std::int32_t slot : {16, 17, -2, 0x7FFFFFFF}) {
    EXPECT_EQ(DeviceChannelOpen(table, slot), kInvalidCh375Handle) << slot;
  }
  EXPECT_EQ(driver.opens, 0u);
  EXPECT_EQ(DeviceChannelClose(table, 16), 0);
}

TEST_F(Channel, OpenStoresHandleAndPath) {
  const Ch375Handle handle = DeviceChannelOpen(table, 0);
  ASSERT_NE(handle, kInvalidCh375Handle);
  EXPECT_EQ(table[0].handle, handle);
  EXPECT_STREQ(table[0].path.data(), "\\\\?\\usb#plx0");
  EXPECT_NE(DeviceChannelClose(table, 0), 0);
  EXPECT_EQ(table[0].handle, kInvalidCh375Handle);
  EXPECT_TRUE(driver.openHandles.empty());
  EXPECT_EQ(DeviceChannelClose(table, 0), 0);  // nothing open any more
}

// A search returns the number of the slot it filled, not a handle. The slot number equals the
// device's index in the list, so "second" lands in slot 1 and slot 0 stays empty.
TEST_F(Channel, SearchSkipsADeviceThatDoesNotOpen) {
  driver.devices = {{"first", false}, {"second", true}};
  EXPECT_EQ(DeviceChannelOpen(table, kSearchSlot), 1u);
  EXPECT_NE(table[1].handle, kInvalidCh375Handle);
  EXPECT_EQ(table[0].handle, kInvalidCh375Handle);
  EXPECT_STREQ(table[1].path.data(), "second");
}

// A search opens the first device that opens and leaves the slots it passes over as they
// were: their handles stay open and usable.
TEST_F(Channel, SearchLeavesOtherSlotsAlone) {
  driver.devices = {{"first", true}, {"second", true}, {"third", true}};
  const Ch375Handle first = DeviceChannelOpen(table, 0);
  const Ch375Handle second = DeviceChannelOpen(table, 1);
  ASSERT_NE(first, kInvalidCh375Handle);
  // Slots 0 and 1 are already open; making their devices refuse a new open forces the search to
  // pass over both and settle on slot 2.
  driver.devices[0].opens = false;
  driver.devices[1].opens = false;
  EXPECT_EQ(DeviceChannelOpen(table, kSearchSlot), 2u);
  EXPECT_EQ(table[0].handle, first);
  EXPECT_EQ(table[1].handle, second);
  EXPECT_EQ(driver.openHandles.size(), 3u);
  EXPECT_EQ(driver.openHandles.count(first), 1u);
  // A reset through slot 0 shows that its handle still works, not just that the number is still
  // stored.
  EXPECT_EQ(DeviceChannelReset(table, 0), 1);
  // None opens: still nothing closed.
  driver.devices[2].opens = false;
  EXPECT_EQ(DeviceChannelOpen(table, kSearchSlot), kInvalidCh375Handle);
  EXPECT_EQ(table.OpenCount(), 3u);
  EXPECT_EQ(driver.openHandles.size(), 3u);
}

// Each open fails for a different reason: the device refuses, a search finds none that opens, the
// index is past the list, and the listing itself fails although a device is present.
TEST_F(Channel, FailuresGiveTheInvalidHandle) {
  driver.devices = {{"a", false}};
  EXPECT_EQ(DeviceChannelOpen(table, 0), kInvalidCh375Handle);
  EXPECT_EQ(DeviceChannelOpen(table, kSearchSlot), kInvalidCh375Handle);
  EXPECT_EQ(DeviceChannelOpen(table, 1), kInvalidCh375Handle);  // no interface there
  driver.listFails = true;
  driver.devices = {{"a", true}};
  EXPECT_EQ(DeviceChannelOpen(table, 0), kInvalidCh375Handle);
  EXPECT_EQ(table.OpenCount(), 0u);
}

// The fake numbers its handles upward and does not reuse them, so the two opens give different
// values and the set shows which one survived.
TEST_F(Channel, ReopeningAnOpenSlotClosesItsOldHandle) {
  const Ch375Handle first = DeviceChannelOpen(table, 0);
  const Ch375Handle second = DeviceChannelOpen(table, 0);
  ASSERT_NE(second, kInvalidCh375Handle);
  EXPECT_NE(first, second);
  EXPECT_EQ(driver.openHandles.size(), 1u);
  EXPECT_EQ(driver.openHandles.count(second), 1u);
  // A reopen that fails leaves nothing open either.
  driver.devices[0].opens = false;
  // The old handle is gone even though the new open failed, so a caller cannot fall back on the
  // earlier connection after a failed reopen.
  EXPECT_EQ(DeviceChannelOpen(table, 0), kInvalidCh375Handle);
  EXPECT_TRUE(driver.openHandles.empty());
}

// The 300-character path opens in full; only the copy kept in the slot is cut, to one character
// less than the field so that the terminating null fits.
TEST_F(Channel, LongPathIsCutInTheSlotField) {
  driver.devices = {{std::string(300, 'p'), true}};
  ASSERT_NE(DeviceChannelOpen(table, 0), kInvalidCh375Handle);
  EXPECT_EQ(std::string(table[0].path.data()), std::string(kPathFieldSize - 1, 'p'));
}

// Both commands send full 72-byte blocks, whatever their data length. 1000 is 0x3E8, so it travels
// as E8 03 00 00, and 0x12345678 goes lowest byte first as 78 56 34 12.
TEST_F(Channel, ResetAndTimeoutBlocks) {
  const Ch375Handle handle = DeviceChannelOpen(table, 0);
  EXPECT_EQ(DeviceChannelReset(table, 0), 1);
  EXPECT_EQ(DeviceChannelSetTimeouts(table, 0, 1000, 0x12345678), 1);
  ASSERT_EQ(driver.blocks.size(), 2u);
  EXPECT_EQ(driver.blocks[0], Block(12, 0, {}, 72));
  EXPECT_EQ(driver.blocks[1], Block(15, 8, {0xE8, 0x03, 0, 0, 0x78, 0x56, 0x34, 0x12}, 72));
  EXPECT_EQ(driver.handles[0], handle);
  driver.timeoutsFail = true;
  EXPECT_EQ(DeviceChannelSetTimeouts(table, 0, 1000, 1000), 0);
  // A slot that is not open fails without a driver call.
  const auto calls = driver.blocks.size();
  EXPECT_EQ(DeviceChannelReset(table, 3), 0);
  EXPECT_EQ(driver.blocks.size(), calls);
}

TEST_F(Channel, AddressesFromSixteenOnAreHandles) {
  // No slot is opened here, and the fake's scripted reader fails every call while no handle is
  // open. Echoing the block instead lets the calls succeed, so the handle each one named can be
  // checked.
  driver.driver = [](const Bytes& block) { return block; };
  EXPECT_EQ(DeviceChannelReset(table, 16), 1);
  EXPECT_EQ(DeviceChannelReset(table, 0xDEAD), 1);
  ASSERT_EQ(driver.handles.size(), 2u);
  EXPECT_EQ(driver.handles[0], 16u);
  EXPECT_EQ(driver.handles[1], 0xDEADu);
}

TEST_F(Channel, ExchangeCutsRequestAndAnswerAtSixtyFourBytes) {
  ASSERT_NE(DeviceChannelOpen(table, 0), kInvalidCh375Handle);
  // Writes are echoed; a read comes back claiming 100 bytes in a block that has room for 64. The
  // channel must go by that room and not by the claimed length.
  driver.driver = [](const Bytes& block) -> std::optional<Bytes> {
    if (block[0] != 6) return block;
    Bytes back = Block(6, 100, Bytes(64, 0xA5), 72);
    return back;
  };
  Bytes request(80);
  // Each byte holds its own index, so the comparison below would notice a request cut at the wrong
  // end or shifted.
  for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<std::uint8_t>(i);
  std::uint8_t answer[80] = {};
  // In and out parameter: it goes in as the request length and comes back as the answer length,
  // here 80 in and 64 out.
  std::uint32_t length = 80;
  ASSERT_EQ(DeviceChannelExchange(table, 0, request.data(), answer, &length), 1);
  ASSERT_EQ(driver.blocks.size(), 2u);
  EXPECT_EQ(driver.blocks[0], Block(7, 64, Bytes(request.begin(), request.begin() + 64), 72));
  EXPECT_EQ(driver.blocks[1], Block(6, 64, {}, 72));
  EXPECT_EQ(length, 64u);
  EXPECT_EQ(Bytes(answer, answer + 64), Bytes(64, 0xA5));
  EXPECT_EQ(answer[64], 0);  // nothing past the 64 bytes
}

// A write block is only as long as its data needs, 8 + 1 = 9 bytes, unlike the fixed 72 of the
// other commands. The length goes in as 1 and comes back as 2, so an answer may be longer than its
// request.
TEST_F(Channel, ShortRequestBlockAndAnswerLength) {
  ASSERT_NE(DeviceChannelOpen(table, 0), kInvalidCh375Handle);
  driver.answers = {Bytes{0xF0, 0x08}};
  const std::uint8_t request[1] = {0xF0};
  std::uint8_t answer[64] = {};
  std::uint32_t length = 1;
  ASSERT_EQ(DeviceChannelExchange(table, 0, request, answer, &length), 1);
  EXPECT_EQ(driver.blocks[0], Block(7, 1, {0xF0}, 9));  // 8 + n bytes
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(answer[1], 0x08);
}

// The fake records a block before it fails the call, so a single block means that the write was
// tried and no read followed.
TEST_F(Channel, FailedExchangeGivesLengthZero) {
  ASSERT_NE(DeviceChannelOpen(table, 0), kInvalidCh375Handle);
  const std::uint8_t request[3] = {0xB4, 0, 0};
  std::uint8_t answer[64] = {};
  std::uint32_t length = 3;
  driver.writeFails = true;
  EXPECT_EQ(DeviceChannelExchange(table, 0, request, answer, &length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(driver.blocks.size(), 1u);  // no read after a failed write
  driver.writeFails = false;
  // The first failure set the length to 0, so it is restored before the second case, where the
  // write succeeds and the scripted nullopt fails the read.
  length = 3;
  driver.answers = {std::nullopt};
  EXPECT_EQ(DeviceChannelExchange(table, 0, request, answer, &length), 0);
  EXPECT_EQ(length, 0u);
}

TEST(TickDelay, WaitsAtLeastTheTicksAskedFor) {
  const std::uint32_t before = TickCount();
  const std::uint32_t passed = TickDelay(3);
  EXPECT_GE(passed, 3u);
  // Unsigned subtraction stays right when the counter wraps between the two readings: from
  // 0xFFFFFFFE to 1 is still 3.
  EXPECT_GE(TickCount() - before, 3u);
  EXPECT_EQ(TickDelay(0), 0u);
}

}  // namespace
