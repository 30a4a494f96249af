// The driver's slots over the in-process HID bus, with a reader that answers the few
// commands the driver sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "fake_hid.h"
#include "pcsc/station_driver.h"

namespace {

using namespace std::chrono_literals;
using fakehid::Answer;
using fakehid::CommandOf;
using fakehid::Report;
using pcsc::Bytes;
using pcsc::Outcome;

// The first byte, 6, counts itself, the format byte and the four historical bytes.
const Bytes kAts = {0x06, 0x00, 0x51, 0x52, 0x53, 0x54};
const Bytes kPsamAtr = {0x3B, 0x02, 0x14, 0x50};

// One fake reader on one fake bus, driven through the real driver. Respond answers by command
// number alone, and tests judge the driver both by its outcomes and by the requests the bus
// recorded.
class StationDriverTest : public ::testing::Test {
 protected:
  StationDriverTest() {
    reader = hid.AddDevice(0, 0x1234, 0x5678, [this](const Report& request) {
      return std::vector<Report>{Respond(request)};
    });
  }

  Report Respond(const Report& request) {
    const std::uint8_t command = CommandOf(request);
    switch (command) {
      // Byte 6 of the status record carries the field bits and byte 7 the PSAM bits, so a test
      // changes the cards by storing to cards or psams.
      case 0x01: {
        Bytes record(30, 0);
        record[6] = cards.load();
        record[7] = psams.load();
        return Answer(command, 0, record);
      }
      case 0x06: return Answer(command, 0, {0x1D, 0x2C, 0x3B, 0x4A});
      case 0x33: return Answer(command, 0, kAts);
      case 0x2F: return Answer(command, 0, kPsamAtr);
      case 0x31:
      case 0x34: return Answer(command, 0, {4, 0x90, 0x00, 0});  // a whole answer
      default: return Answer(command, 0);
    }
  }

  std::size_t Sent(std::uint8_t command) const {
    std::size_t n = 0;
    for (const Report& r : hid.Written(reader)) n += CommandOf(r) == command ? 1 : 0;
    return n;
  }

  // Polls up to 300 times, 10 ms apart, so a condition that stays false fails after about three
  // seconds. It is for states that change only with time, such as the end of a removal hold.
  bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 300; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void OpenAll() {
    for (std::size_t slot = 0; slot < pcsc::kSlots; ++slot) {
      ASSERT_EQ(driver.OpenSlot(slot, ""), Outcome::kOk);
    }
  }

  // Declared before the driver, so it is destroyed after it: the driver holds a plain pointer to
  // this bus, and the bus's answers read cards and psams.
  fakehid::FakeHid hid;
  int reader = 0;
  // Atomic because a test may change the cards while a status request is being answered on another
  // thread.
  std::atomic<std::uint8_t> cards{pcsc::kCpuBit};
  std::atomic<std::uint8_t> psams{0x03};
  pcsc::StationDriver driver{[this](std::string_view) { return pcsc::HidChoice{&hid, nullptr}; },
                             {200ms, 1000ms}};
  const Bytes apdu = {0x00, 0x84, 0x00, 0x00, 0x08};
};

TEST_F(StationDriverTest, OneReaderOpenForFiveSlotsClosedAfterTheLast) {
  OpenAll();
  EXPECT_EQ(hid.OpenCount(reader, platform::HidAccess::Read), 1);
  EXPECT_EQ(hid.OpenCount(reader, platform::HidAccess::Write), 1);
  // Closes every slot but the last; the write handle must stay open as long as one slot uses it.
  for (std::size_t slot = 0; slot + 1 < pcsc::kSlots; ++slot) driver.CloseSlot(slot);
  EXPECT_EQ(hid.LiveHandles(reader, platform::HidAccess::Write), 1);
  driver.CloseSlot(pcsc::kSlots - 1);
  EXPECT_EQ(hid.LiveHandles(reader, platform::HidAccess::Read), 0);
  EXPECT_EQ(hid.LiveHandles(reader, platform::HidAccess::Write), 0);
  // Slots count from 0, so kSlots is one past the last and is refused.
  EXPECT_EQ(driver.OpenSlot(pcsc::kSlots, ""), Outcome::kFailed);
}

TEST_F(StationDriverTest, RemovalNotedBetweenPollsStopsTheOldCardsApdus) {
  OpenAll();
  ASSERT_TRUE(driver.Present(0));
  Bytes atr;
  ASSERT_EQ(driver.PowerUp(0, atr), Outcome::kOk);
  EXPECT_EQ(atr, pcsc::AtrFromAts(kAts));
  Bytes answer;
  ASSERT_EQ(driver.Transmit(0, apdu, answer), Outcome::kOk);
  // The fake sent 4, 90, 00, 0; only the two middle bytes reach the caller.
  EXPECT_EQ(answer, (Bytes{0x90, 0x00}));

  // Taken away and put back before the next status record: the same bits, one removal.
  hid.Deliver(reader, fakehid::Raw({0, 0xC8}));
  hid.Deliver(reader, fakehid::Raw({0, 0xC7}));
  // The receiver takes them in (a request would drop what is still queued).
  ASSERT_TRUE(hid.WaitForReaders(1));
  // Counted before the call, so that an unchanged count shows the driver refused the APDU itself
  // and the card now in the field never received it.
  const std::size_t sentBefore = Sent(0x34);
  EXPECT_EQ(driver.Transmit(0, apdu, answer), Outcome::kNoCard);
  EXPECT_EQ(Sent(0x34), sentBefore);
  EXPECT_FALSE(driver.Present(0));
  EXPECT_EQ(driver.PowerUp(0, atr), Outcome::kNoCard);  // still held
  // The status bits never changed, so the card shows again once the hold is over. It must still be
  // powered up anew before it takes APDUs.
  ASSERT_TRUE(Eventually([&] { return driver.Present(0); }));
  ASSERT_EQ(driver.PowerUp(0, atr), Outcome::kOk);
  EXPECT_EQ(atr, pcsc::AtrFromAts(kAts));
  EXPECT_EQ(driver.Transmit(0, apdu, answer), Outcome::kOk);
}

TEST_F(StationDriverTest, FieldSlotChoosesTheCardAndAnswersStorageCommands) {
  OpenAll();
  cards = pcsc::kM1Bit;
  ASSERT_TRUE(driver.Present(0));
  Bytes atr;
  ASSERT_EQ(driver.PowerUp(0, atr), Outcome::kOk);
  // The ATR of an M1 card is the fixed storage ATR, not one built from the reader's ATS answer.
  EXPECT_EQ(atr, Bytes(pcsc::kClassic1kAtr.begin(), pcsc::kClassic1kAtr.end()));
  EXPECT_EQ(driver.Atr(0), atr);
  Bytes answer;
  ASSERT_EQ(driver.Transmit(0, Bytes{0xFF, 0xCA, 0x00, 0x00, 0x00}, answer), Outcome::kOk);
  // The four UID bytes are the fake's answer to command 0x06, with the status word 9000 put behind
  // them.
  EXPECT_EQ(answer, (Bytes{0x1D, 0x2C, 0x3B, 0x4A, 0x90, 0x00}));
  ASSERT_EQ(driver.Transmit(0, apdu, answer), Outcome::kOk);
  // An ordinary APDU gets a status word even though this card cannot run it: the transmit
  // succeeds, and nothing goes out as command 0x34.
  EXPECT_EQ(answer, (Bytes{0x6A, 0x81}));
  EXPECT_EQ(Sent(0x34), 0u);
}

TEST_F(StationDriverTest, PsamSlotSelectedForEachApduAndPoweredDownOnRequest) {
  OpenAll();
  ASSERT_TRUE(driver.Present(1));
  Bytes atr;
  for (std::size_t slot : {1u, 2u}) {
    ASSERT_EQ(driver.PowerUp(slot, atr), Outcome::kOk);
    EXPECT_EQ(atr, kPsamAtr);
  }
  // The PSAM bits 0x03 cover slots 1 and 2, so slot 3 is empty.
  EXPECT_EQ(driver.PowerUp(3, atr), Outcome::kNoCard);
  Bytes answer;
  // Slot 1 comes twice in a row to show that the selection is repeated even when the slot has not
  // changed: four APDUs, four 0x30 commands.
  for (std::size_t slot : {1u, 1u, 2u, 1u}) {
    ASSERT_EQ(driver.Transmit(slot, apdu, answer), Outcome::kOk);
  }
  EXPECT_EQ(Sent(0x30), 4u);
  const auto written = hid.Written(reader);
  // Each 0x31 must directly follow a 0x30; anything sent between the two, such as a status poll,
  // fails here.
  for (std::size_t i = 1; i < written.size(); ++i) {
    if (CommandOf(written[i]) == 0x31) {
      EXPECT_EQ(CommandOf(written[i - 1]), 0x30);
    }
  }
  EXPECT_EQ(driver.PowerDown(2), Outcome::kOk);
  EXPECT_EQ(driver.PowerDown(0), Outcome::kOk);
  EXPECT_EQ(Sent(0x36), 1u);
  EXPECT_EQ(Sent(0x37), 1u);
  // The card is still in its slot, but after the power down it takes no APDU and its ATR is
  // forgotten.
  EXPECT_EQ(driver.Transmit(2, apdu, answer), Outcome::kNoCard);  // not powered
  EXPECT_TRUE(driver.Atr(2).empty());
}

TEST_F(StationDriverTest, UnpluggedReaderLeavesNoCardAndIsFoundAgain) {
  OpenAll();
  Bytes atr;
  ASSERT_TRUE(driver.Present(1));
  ASSERT_EQ(driver.PowerUp(1, atr), Outcome::kOk);
  hid.Unplug(reader);
  Bytes answer;
  // Only success is ruled out; which failure the driver reports is left open.
  EXPECT_NE(driver.Transmit(1, apdu, answer), Outcome::kOk);
  EXPECT_FALSE(driver.Present(1));
  hid.Replug(reader, 0);
  // The driver finds the reader again without the slots being reopened, but the card needs a new
  // power up.
  ASSERT_TRUE(Eventually([&] { return driver.Present(1); }));
  ASSERT_EQ(driver.PowerUp(1, atr), Outcome::kOk);
  EXPECT_EQ(driver.Transmit(1, apdu, answer), Outcome::kOk);
}

}  // namespace
