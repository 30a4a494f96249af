/*
 * Feeds status records and counts of noted removals into the presence state, then reads back the
 * kind, presence and generation of a slot. Each record holds the field bits and the PSAM bits. No
 * test sleeps: times are offsets from one start point, so the 800 ms hold is tested to the
 * millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "pcsc/presence.h"

namespace {

using namespace std::chrono_literals;
using pcsc::CardKind;
using pcsc::Presence;
using pcsc::StatusBits;

constexpr std::uint8_t kBoth = pcsc::kM1Bit | pcsc::kCpuBit;

class PresenceTest : public ::testing::Test {
 protected:
  Presence presence{800ms};
  pcsc::Clock::time_point t0 = pcsc::Clock::now();
  pcsc::Clock::time_point At(std::chrono::milliseconds ms) const { return t0 + ms; }
};

// With both field bits set, slot 0 takes the CPU card. PSAM bit 0 stands for slot 1, so 0x01
// leaves slot 2 empty.
TEST_F(PresenceTest, FieldSlotFollowsTheRecordCpuCardFirst) {
  presence.Apply({kBoth, 0x01}, 0, At(0ms));
  EXPECT_EQ(presence.Kind(0), CardKind::kCpu);
  EXPECT_TRUE(presence.M1InField());
  EXPECT_EQ(presence.Kind(1), CardKind::kPsam);
  EXPECT_EQ(presence.Kind(2), CardKind::kNone);
  EXPECT_TRUE(presence.Present(0, At(0ms)));
  EXPECT_FALSE(presence.Present(2, At(0ms)));
}

// Whether slot 0's card counts as removed, from one record to the next.
TEST_F(PresenceTest, FieldRemovalsTable) {
  // A noted removal counts against slot 0 unless the M1 bit's disappearance explains it. From
  // kBoth to kCpuBit, one note is the M1 card's; with two, one is left over and the CPU card
  // counts as swapped.
  struct Case {
    const char* name;
    std::uint8_t before;
    std::uint8_t after;
    unsigned removedNotes;
    bool removed;
  } cases[] = {
      {"nothing happened", kBoth, kBoth, 0, false},
      {"swapped between two records", pcsc::kCpuBit, pcsc::kCpuBit, 1, true},
      {"M1 card swapped beside the CPU card's absence", pcsc::kM1Bit, pcsc::kM1Bit, 1, true},
      {"the M1 card beside it left", kBoth, pcsc::kCpuBit, 1, false},
      {"the M1 card left and one more removal", kBoth, pcsc::kCpuBit, 2, true},
      {"CPU card left, M1 card stays", kBoth, pcsc::kM1Bit, 1, true},
      {"CPU card came beside the M1 card", pcsc::kM1Bit, kBoth, 0, true},
      {"gone, notification lost", pcsc::kCpuBit, 0, 0, true},
      {"a card came to an empty field", 0, pcsc::kCpuBit, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Presence p{800ms};
    p.Apply({c.before, 0}, 0, At(0ms));
    const auto generation = p.Generation(0);
    p.Apply({c.after, 0}, c.removedNotes, At(100ms));
    EXPECT_EQ(p.Generation(0) != generation, c.removed);
    // A removal is reported for the hold, then the card there now.
    EXPECT_EQ(p.Present(0, At(200ms)), !c.removed && c.after != 0);
    // The second record came at 100 ms, so the hold ends at 900 ms and 901 ms shows the record
    // alone.
    EXPECT_EQ(p.Present(0, At(901ms)), c.after != 0);
  }
}

TEST_F(PresenceTest, RemovalHeldForEveryCallNotOne) {
  presence.Apply({pcsc::kCpuBit, 0}, 0, At(0ms));
  presence.Apply({pcsc::kCpuBit, 0}, 1, At(100ms));
  for (auto ms : {100ms, 150ms, 400ms, 899ms}) EXPECT_FALSE(presence.Present(0, At(ms)));
  EXPECT_TRUE(presence.Present(0, At(900ms)));
}

TEST_F(PresenceTest, PsamSlotsAndTheReaderGoing) {
  presence.Apply({pcsc::kCpuBit, 0x03}, 0, At(0ms));
  const auto g1 = presence.Generation(1);
  const auto g2 = presence.Generation(2);
  presence.Apply({pcsc::kCpuBit, 0x01}, 0, At(10ms));
  EXPECT_EQ(presence.Generation(1), g1);
  EXPECT_NE(presence.Generation(2), g2);
  // Far past the hold, so the slot is absent because its bit is gone.
  EXPECT_FALSE(presence.Present(2, At(2000ms)));

  presence.ReaderGone(At(20ms));
  for (std::size_t slot : {0u, 1u}) {
    EXPECT_EQ(presence.Kind(slot), CardKind::kNone);
    EXPECT_FALSE(presence.Present(slot, At(2000ms)));
  }
  presence.Apply({pcsc::kCpuBit, 0x01}, 0, At(30ms));
  EXPECT_FALSE(presence.Present(1, At(500ms)));  // the reader's loss is still held
  // Lost at 20 ms plus 800 ms of hold: the card is back at exactly 820 ms.
  EXPECT_TRUE(presence.Present(1, At(820ms)));

  // Needs no new record: the last one still shows the card, yet the hold starts again.
  presence.MarkRemoved(1, At(1000ms));
  EXPECT_FALSE(presence.Present(1, At(1100ms)));
}

}  // namespace
