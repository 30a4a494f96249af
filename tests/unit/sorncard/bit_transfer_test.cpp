// The bit-range transfer against a model card: segment plans, commands per range, the
// buffer layout of ranges that start inside a byte, and random ranges both ways.
#include "sorncard/bits/bit_transfer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "model_card.h"

namespace {

using cardbits::BlockSegment;
using sorncard_test::CardBit;
using sorncard_test::ModelCard;
using Bytes = std::vector<std::uint8_t>;

// Runs the bit-range transfer against an in-memory card that logs its commands, so tests can
// compare both the bytes moved and the exact command sequence. Segment plans are checked first,
// then reads, writes, refusals and failures part way, and then random ranges against a shadow
// image. A block holds 128 bits, the fourth block of each sector is its trailer, and bits count
// from the high end of a byte.
const std::uint8_t kKey[6] = {1, 2, 3, 4, 5, 6};
const std::uint8_t kInfo[16] = {};

// Copies the plan into a vector so that a test can compare it in one step; a refused range shows
// up as an empty one.
std::vector<BlockSegment> Plan(std::int32_t offset, std::int32_t length) {
  const cardbits::SegmentPlan plan = cardbits::PlanSegments(offset, length);
  return {plan.begin(), plan.end()};
}

// Each segment is a start bit within its block and a bit count. For 100/300 the first block gives
// 128 - 100 = 28 bits, leaving 272 = 128 + 128 + 16. Trailers are planned like other blocks, as
// 640/384 shows with blocks 5 to 7; leaving them out is up to the write.
TEST(PlanSegments, ExamplesInCardOrder) {
  const std::vector<BlockSegment> whole(64, BlockSegment{0, 128});
  const struct {
    std::int32_t offset, length;
    std::vector<BlockSegment> segments;
  } cases[] = {
      {100, 300, {{100, 28}, {0, 128}, {0, 128}, {0, 16}}},
      {120, 16, {{120, 8}, {0, 8}}},
      {0, 8192, whole},
      {8184, 8, {{120, 8}}},
      {8184, 9, {}},
      {764, 8, {{124, 4}, {0, 4}}},
      {640, 384, {{0, 128}, {0, 128}, {0, 128}}},
      {0, 0, {}},
      {-1, 8, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Plan(c.offset, c.length), c.segments) << c.offset << "/" << c.length;
  }
}

TEST(BitTransfer, ReadCommandsPerRange) {
  const struct {
    std::int32_t offset, length;
    std::size_t auths, reads, firstBlock;
  } cases[] = {
      {100, 300, 1, 4, 0},   // blocks 0-3, the trailer read as it is
      {0, 8192, 16, 64, 0},
      {8184, 8, 1, 1, 63},
      {120, 16, 1, 2, 0},
  };
  for (const auto& c : cases) {
    ModelCard card;
    // Sized by the length alone. For 100/300 that is 38 bytes, which is just enough: 4 bits ahead
    // of the range plus 300 make 304 = 38 * 8.
    Bytes buffer((c.length + 7) / 8);
    ASSERT_EQ(cardbits::ReadRange(card, kInfo, kKey, buffer.data(), c.length, c.offset), 0);
    EXPECT_EQ(card.Count("auth"), c.auths) << c.offset;
    EXPECT_EQ(card.Count("read"), c.reads) << c.offset;
    // Entries 0 and 1 are the opening frame and the first authentication, so entry 2 names the
    // first block read.
    EXPECT_EQ(card.log[2], "read " + std::to_string(c.firstBlock)) << c.offset;
    EXPECT_EQ(Bytes(card.image.begin() + c.offset / 8, card.image.begin() + c.offset / 8 +
                                                        static_cast<long>(buffer.size())),
              buffer);
  }
}

TEST(BitTransfer, WholeCardReadAuthenticatesEachSectorWithKeyA) {
  ModelCard card;
  Bytes buffer(1024);
  ASSERT_EQ(cardbits::ReadRange(card, kInfo, kKey, buffer.data(), 8192, 0), 0);
  EXPECT_EQ(card.log.front(), "begin");
  EXPECT_EQ(card.log.back(), "end");
  EXPECT_EQ(card.log[1], "auth 0 select 1");
  // A fully read sector takes five log entries, one authentication and four reads, after the
  // single "begin".
  EXPECT_EQ(card.log[1 + 5 * 15], "auth 15 select 1");
  EXPECT_EQ(Bytes(card.image.begin(), card.image.end()), buffer);
}

TEST(BitTransfer, WriteSkipsTrailerAndFullBlocksNeedNoRead) {
  ModelCard card;
  const auto before = card.image;
  Bytes source(48, 0xA5);
  // Bits 640 to 1023 are blocks 5, 6 and 7. Block 7 is a trailer, so the last 16 source bytes are
  // passed over, yet the call still succeeds.
  ASSERT_EQ(cardbits::WriteRange(card, kInfo, kKey, source.data(), 0, 384, 640, 128), 0);
  EXPECT_EQ(card.log, (std::vector<std::string>{"begin", "auth 1 select 0", "write 5", "write 6",
                                                "end"}));
  for (std::size_t i = 0; i < 1024; ++i) {
    const bool written = i >= 80 && i < 112;
    EXPECT_EQ(card.image[i], written ? 0xA5 : before[i]) << i;
  }
}

TEST(BitTransfer, UnalignedWriteAcrossBlockEndTakesNaturalLayout) {
  // Bits 764..771: the low nibble of card byte 95 and the high nibble of byte 96. In the
  // buffer they sit at bits 4..11: byte 0 low nibble, byte 1 high nibble.
  ModelCard card;
  card.image[95] = 0x00;
  card.image[96] = 0x00;
  const std::uint8_t source[2] = {0xFA, 0xBF};
  // The F nibbles of the source lie outside the range and must not reach the card. Both blocks are
  // covered only in part, so each is read, merged and written back before the next is touched; one
  // authentication serves both, as they share sector 1.
  ASSERT_EQ(cardbits::WriteRange(card, kInfo, kKey, source, 1, 8, 764, 128), 0);
  EXPECT_EQ(card.image[95], 0x0A);
  EXPECT_EQ(card.image[96], 0xB0);
  EXPECT_EQ(card.log, (std::vector<std::string>{"begin", "auth 1 select 1", "read 5", "write 5",
                                                "read 6", "write 6", "end"}));
}

TEST(BitTransfer, ReadEndingBeyondItsBytesIsRefusedBeforeAnyCommand) {
  ModelCard card;
  Bytes buffer(1, 0x5A);
  // Bit 764 is bit 4 of its byte, so 4 + 8 = 12 bits touch two bytes, while a length of 8 allows
  // for only one.
  EXPECT_EQ(cardbits::ReadRange(card, kInfo, kKey, buffer.data(), 8, 764), 102);
  EXPECT_EQ(cardbits::ReadRange(card, kInfo, kKey, buffer.data(), 8, 4), 102);
  EXPECT_EQ(buffer, Bytes{0x5A});
  // This refusal comes after framing has begun, so each call still closes its frame.
  EXPECT_EQ(card.log, (std::vector<std::string>{"begin", "end", "begin", "end"}));
}

TEST(BitTransfer, UnalignedReadAcrossBlockEndFillsEachByteOnce) {
  // Offset 100 length 300: bytes 12..49; the byte after block 0 must be card byte 16.
  ModelCard card;
  Bytes buffer(38);
  // Block 0 supplies card bytes 12 to 15, so block 1 must continue at buffer byte 4. Byte 12 is
  // delivered whole, including the four bits ahead of the range.
  ASSERT_EQ(cardbits::ReadRange(card, kInfo, kKey, buffer.data(), 300, 100), 0);
  EXPECT_EQ(Bytes(card.image.begin() + 12, card.image.begin() + 50), buffer);
}

TEST(BitTransfer, ArgumentErrors) {
  ModelCard card;
  Bytes buffer(16);
  const struct {
    const std::uint8_t* key;
    std::uint8_t* buffer;
    std::int32_t length, offset;
    cardbits::ResultByte expected;
  } cases[] = {
      {nullptr, buffer.data(), 8, 0, 106}, {kKey, nullptr, 8, 0, 106},
      {kKey, buffer.data(), 0, 0, 102},    {kKey, buffer.data(), 8, -8, 102},
      {kKey, buffer.data(), 9, 8184, 102}, {kKey, buffer.data(), 0x7FFFFFFF, 8, 102},
  };
  // A missing pointer gives 106 and a bad range 102. The length 0x7FFFFFFF with offset 8 would
  // overflow a signed 32-bit sum, so it must be refused without wrapping into a valid range.
  for (const auto& c : cases) {
    EXPECT_EQ(cardbits::BitTransfer(card, cardbits::ReadStep{c.buffer}, kInfo, c.key, c.length,
                                    c.offset, 1),
              c.expected);
  }
  // BitTransfer itself does no framing on these refusals, unlike a range refused through
  // ReadRange.
  EXPECT_TRUE(card.log.empty());
}

TEST(BitTransfer, ProtectedStartRefusedWithoutFraming) {
  ModelCard card;
  const std::uint8_t source[16] = {};
  // The last argument is the first bit that may be written: 127 lies just below 128 and gives 170.
  // Offset -1 with a limit of 0 is reported as a range error instead.
  EXPECT_EQ(cardbits::WriteRange(card, kInfo, kKey, source, 1, 8, 127, 128), 170);
  EXPECT_EQ(cardbits::WriteRange(card, kInfo, kKey, source, 1, 8, -1, 0), 102);
  EXPECT_EQ(card.log, (std::vector<std::string>{"begin", "end"}));
}

// The 1024 bits span two sectors. A failing second authentication leaves the 64 bytes of sector 0
// in place; a failing read of block 1 leaves the 16 bytes of block 0. The card's own status is
// returned unchanged, and the frame is closed even then.
TEST(BitTransfer, FirstFailureEndsTransferAndKeepsEarlierBlocks) {
  const struct {
    std::string failOn;
    bool copies;
    std::size_t commands;   // log entries including the failing one and the framing
    std::size_t firstKept;  // first buffer byte the failure leaves unread
    std::uint8_t keptByte;
  } cases[] = {
      {"auth 1 select 1", false, 1 + 1 + 4 + 1 + 1, 64, 0xEE},
      {"read 1", false, 1 + 1 + 2 + 1, 16, 0xEE},
      {"read 1", true, 1 + 1 + 2 + 1, 16, 0x00},
  };
  for (const auto& c : cases) {
    ModelCard card;
    card.failOn = c.failOn;
    card.failWith = 0x2A;
    card.copiesFailedRead = c.copies;
    Bytes buffer(128, 0xEE);
    EXPECT_EQ(cardbits::ReadRange(card, kInfo, kKey, buffer.data(), 1024, 0), 0x2A);
    EXPECT_EQ(card.log.size(), c.commands) << c.failOn;
    const auto kept = static_cast<long>(c.firstKept);
    EXPECT_EQ(Bytes(card.image.begin(), card.image.begin() + kept),
              Bytes(buffer.begin(), buffer.begin() + kept));
    // In the third case this byte becomes 0x00 although the read failed, so callers cannot count
    // on the buffer past the last good block being untouched.
    EXPECT_EQ(buffer[c.firstKept], c.keptByte) << c.failOn;
    EXPECT_EQ(card.log.back(), "end");
  }
}

TEST(BitMerge, TakesSourceBitsFromTheOffsetsBitPosition) {
  std::uint8_t target[3] = {0, 0, 0};
  const std::uint8_t source[2] = {0xAB, 0xCD};
  // The target is indexed by the full offset, the source only by offset % 8. Offset 12 therefore
  // starts at bit 4 of target byte 1 and bit 4 of source byte 0, which moves B and then C.
  cardbits::BitMerge(target, source, 12, 8);
  EXPECT_EQ(target[0], 0x00);
  EXPECT_EQ(target[1], 0x0B);
  EXPECT_EQ(target[2], 0xC0);
}

TEST(BitTransfer, RandomRangesAgainstTheModel) {
  // A fixed seed keeps the engine's sequence the same from run to run.
  std::mt19937 random(20261223);
  ModelCard card;
  auto expected = card.image;
  for (int round = 0; round < 3000; ++round) {
    const bool aligned = round % 4 == 0;
    std::int32_t offset = std::uniform_int_distribution<std::int32_t>(0, 8191)(random);
    if (aligned) offset -= offset % 8;
    // Capping at the bits left keeps each range on the card, so no round expects a refusal for
    // running past its end.
    const std::int32_t maxLength = std::min(8192 - offset, round % 3 == 0 ? 8192 : 300);
    const std::int32_t length = std::uniform_int_distribution<std::int32_t>(1, maxLength)(random);
    if (round % 2 == 0) {
      // A write's source includes the bits ahead of the range: offset 13 with length 9 needs 5 + 9
      // = 14 bits, so two bytes.
      Bytes buffer((offset % 8 + length + 7) / 8);
      for (std::uint8_t& b : buffer) b = static_cast<std::uint8_t>(random());
      const auto result =
          cardbits::WriteRange(card, kInfo, kKey, buffer.data(), 0, length, offset, 0);
      ASSERT_EQ(result, 0);
      for (std::int32_t i = 0; i < length; ++i) {
        const auto bit = static_cast<std::size_t>(offset + i);
        if ((bit / 128) % 4 == 3) continue;  // trailers are not written
        const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
        const bool value = CardBit(buffer.data(), static_cast<std::size_t>(offset % 8 + i));
        expected[bit / 8] = static_cast<std::uint8_t>(value ? expected[bit / 8] | mask
                                                            : expected[bit / 8] & ~mask);
      }
      ASSERT_EQ(card.image, expected) << "write " << offset << "/" << length;
    } else {
      const std::size_t bytes = static_cast<std::size_t>(length + 7) / 8;
      Bytes buffer(bytes + 1, 0x77);
      const auto result = cardbits::ReadRange(card, kInfo, kKey, buffer.data(), length, offset);
      // A read buffer is counted from the length alone, so some unaligned ranges do not fit. With
      // offset 5, length 3 ends exactly at bit 8 and is read, while length 8 needs 13 bits and is
      // refused.
      if (offset % 8 + length > 8 * static_cast<std::int32_t>(bytes)) {
        ASSERT_EQ(result, 102);
        ASSERT_EQ(buffer, Bytes(bytes + 1, 0x77));
      } else {
        ASSERT_EQ(result, 0);
        const auto from = card.image.begin() + offset / 8;
        ASSERT_EQ(Bytes(from, from + static_cast<long>(bytes)), Bytes(buffer.begin(), buffer.end() - 1))
            << "read " << offset << "/" << length;
        ASSERT_EQ(buffer.back(), 0x77);  // nothing past the read's bytes
      }
    }
    // Only the log is dropped; the image carries over, so later rounds work on what earlier writes
    // left.
    card.log.clear();
  }
}

TEST(BitText, ConvertsTheFirstBits) {
  const struct {
    Bytes data;
    std::int32_t count;
    std::string text;
    cardbits::ResultByte result;
  } cases[] = {
      {{0xA5, 0x0F}, 12, "101001010000", 1},
      {{0x01}, 8, "00000001", 1},
      {{0xC0}, 3, "110", 1},
      {{0xFF}, 0, "", 1},
      {{0xFF}, -5, "", 1},
      {{0xFF}, 8193, "", 0},
  };
  for (const auto& c : cases) {
    // The filler makes a missing terminator visible, also for the empty results and the refused
    // count of 8193.
    std::string text(16, 'x');
    EXPECT_EQ(cardbits::BitText(c.data.data(), c.count, text.data()), c.result) << c.count;
    EXPECT_EQ(std::string(text.c_str()), c.text) << c.count;
  }
  // Room for 8192 digits and the terminator, the largest accepted count.
  std::vector<char> whole(8193, 'x');
  const Bytes ones(1024, 0xFF);
  EXPECT_EQ(cardbits::BitText(ones.data(), 8192, whole.data()), 1);
  EXPECT_EQ(std::string(whole.data()), std::string(8192, '1'));
}

}  // namespace
