/*
 * Carries bit ranges between a caller's buffer and the card, one block at a time. ReadRange and
 * WriteRange put the framing around BitTransfer, whose two overloads share the Transfer template;
 * the step type picks the RunStep overload and so ReadBlockPart or WriteBlockPart. Transfer
 * validates, lets PlanSegments cut the range at block borders, and authenticates on entering each
 * sector. Its progress lives in local variables, so nothing carries over from one call to the
 * next.
 */
#include "sorncard/bits/bit_transfer.h"

#include <algorithm>

namespace cardbits {
namespace {

// Real sectors are 0 to 15, so this value makes the first segment authenticate.
constexpr std::uint8_t kNoSector = 0xFF;

bool BitAt(const std::uint8_t* bytes, std::size_t bit) {
  return (bytes[bit / 8] >> (7 - bit % 8)) & 1u;
}

void SetBit(std::uint8_t* bytes, std::size_t bit, bool value) {
  const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
  bytes[bit / 8] = static_cast<std::uint8_t>(value ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
}

// Moves one segment between the card and the caller's buffer byte at `at`.
ResultByte RunStep(BlockDevice& device, const ReadStep& step, std::uint8_t block, std::size_t at,
                   const BlockSegment& segment) {
  return ReadBlockPart(device, block, step.buffer + at, segment.start, segment.count);
}
ResultByte RunStep(BlockDevice& device, const WriteStep& step, std::uint8_t block, std::size_t at,
                   const BlockSegment& segment) {
  return WriteBlockPart(device, block, step.buffer + at, segment.start, segment.count);
}

// A read delivers ceil(length / 8) bytes: the range must end inside them.
bool FitsReadBuffer(std::int32_t bitLength, std::int32_t bitOffset) {
  // Offset 4 with length 4 needs 8 bits and fits one byte. Offset 4 with length 8 needs 12 bits
  // but also gets only one byte, so it is refused.
  const std::int32_t bytes = (bitLength + 7) / 8;
  return bitOffset % 8 + bitLength <= 8 * bytes;
}

template <typename Step>
ResultByte Transfer(BlockDevice& device, const Step& step, const std::uint8_t* info,
                    const std::uint8_t* key, std::int32_t bitLength, std::int32_t bitOffset,
                    std::int32_t keySelect, bool isRead) {
  if (step.buffer == nullptr || key == nullptr) return code::kMissingPointer;
  if (!ValidRange(bitLength, bitOffset)) return code::kOutOfRange;
  if (isRead && !FitsReadBuffer(bitLength, bitOffset)) return code::kOutOfRange;

  const SegmentPlan plan = PlanSegments(bitOffset, bitLength);
  // ValidRange keeps the offset at 8191 or below, so the block is at most 63 and fits the byte.
  auto block = static_cast<std::uint8_t>(bitOffset / static_cast<std::int32_t>(kBlockBits));
  std::uint8_t sectorGate = kNoSector;
  // Buffer position in bits: the range's first bit sits at bit (offset mod 8) of byte 0,
  // and every segment starts where the previous one ended.
  std::size_t bufferBit = static_cast<std::size_t>(bitOffset % 8);
  for (const BlockSegment& segment : plan) {
    const auto sector = static_cast<std::uint8_t>(block / kBlocksPerSector);
    // A MIFARE Classic authentication covers one sector. Offset 448 with length 128 touches blocks
    // 3 and 4, so sectors 0 and 1 are each authenticated once. A write that only touches a trailer
    // still authenticates, although WriteBlockPart then skips the block.
    if (sector != sectorGate) {
      sectorGate = sector;
      const ResultByte result = device.AuthSector(info, sector, keySelect, key);
      if (result != code::kOk) return result;
    }
    // The division loses bits only for the first segment, whose start bit carries the same
    // remainder. Offset 100, length 60: the first segment starts at buffer bit 4, byte 0, and
    // holds 28 bits; the next starts at bit 32, exactly byte 4.
    const ResultByte result = RunStep(device, step, block, bufferBit / 8, segment);
    if (result != code::kOk) return result;
    bufferBit += segment.count;
    ++block;
  }
  return code::kOk;
}

// Runs EndTransfer on every way out once BeginTransfer was sent.
class TransferFrame {
 public:
  explicit TransferFrame(BlockDevice& device) : device_(device) { device_.BeginTransfer(); }
  ~TransferFrame() { device_.EndTransfer(); }
  // A copy would send EndTransfer a second time.
  TransferFrame(const TransferFrame&) = delete;
  TransferFrame& operator=(const TransferFrame&) = delete;

 private:
  BlockDevice& device_;
};

}  // namespace

bool ValidRange(std::int32_t bitLength, std::int32_t bitOffset) {
  // Subtracting from the card size avoids the overflow that offset + length could cause; the
  // offset is known to be non-negative by then. At offset 8000 the longest valid length is 192.
  return bitLength >= 1 && bitOffset >= 0 && bitLength <= kCardBits - bitOffset;
}

// Offset 100 with length 300 gives {100, 28}, {0, 128}, {0, 128}, {0, 16}. The range check also
// protects the fixed array: a valid range never needs more than its 64 entries.
SegmentPlan PlanSegments(std::int32_t bitOffset, std::int32_t bitLength) {
  SegmentPlan plan;
  if (!ValidRange(bitLength, bitOffset)) return plan;
  auto add = [&plan](unsigned start, unsigned count) {
    plan.segments[plan.size++] = {static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(count)};
  };
  auto remaining = static_cast<unsigned>(bitLength);
  const unsigned first = static_cast<unsigned>(bitOffset) % kBlockBits;
  if (first != 0) {
    // The range may end inside its first block: offset 100 with length 10 gives the single segment
    // {100, 10}.
    const unsigned count = std::min(remaining, kBlockBits - first);
    add(first, count);
    remaining -= count;
  }
  while (remaining > 0) {
    const unsigned count = std::min(remaining, kBlockBits);
    add(0, count);
    remaining -= count;
  }
  return plan;
}

void BitMerge(std::uint8_t* target, const std::uint8_t* source, unsigned offset, unsigned count) {
  // Source and target share the position within the byte. With offset 12 and count 4, target bits
  // 12 to 15 take source bits 4 to 7.
  const unsigned from = offset % 8;
  for (unsigned i = 0; i < count; ++i) SetBit(target, offset + i, BitAt(source, from + i));
}

ResultByte ReadBlockPart(BlockDevice& device, std::uint8_t block, std::uint8_t* destination,
                         unsigned start, unsigned count) {
  if (start + count > kBlockBits) return code::kOutOfRange;
  std::array<std::uint8_t, kBlockBytes> image{};
  const ResultByte result = device.ReadBlock(block, image.data());
  if (result != code::kOk && !device.CopiesFailedRead()) return result;
  std::copy_n(image.begin() + start / 8, (count + 7) / 8, destination);
  return result;
}

ResultByte WriteBlockPart(BlockDevice& device, std::uint8_t block, const std::uint8_t* source,
                          unsigned start, unsigned count) {
  if (start + count > kBlockBits) return code::kOutOfRange;
  // Trailers hold the sector's keys and access bits. Returning kOk lets Transfer go on to the next
  // block, and the buffer bits that fall on the trailer are passed over, not shifted into a later
  // block.
  if (block % kBlocksPerSector == kBlocksPerSector - 1) return code::kOk;
  std::array<std::uint8_t, kBlockBytes> image{};
  if (start == 0 && count == kBlockBits) {
    std::copy_n(source, kBlockBytes, image.begin());
  } else {
    const ResultByte result = ReadBlockPart(device, block, image.data(), 0, kBlockBits);
    // Must stop here even for a device that copies failed reads: merging into its zeroed image
    // would wipe the block's other bits.
    if (result != code::kOk) return result;
    BitMerge(image.data(), source, start, count);
  }
  return device.WriteBlock(block, image.data());
}

ResultByte BitTransfer(BlockDevice& device, const ReadStep& step, const std::uint8_t* info,
                       const std::uint8_t* key, std::int32_t bitLength, std::int32_t bitOffset,
                       std::int32_t keySelect) {
  return Transfer(device, step, info, key, bitLength, bitOffset, keySelect, true);
}

ResultByte BitTransfer(BlockDevice& device, const WriteStep& step, const std::uint8_t* info,
                       const std::uint8_t* key, std::int32_t bitLength, std::int32_t bitOffset,
                       std::int32_t keySelect) {
  return Transfer(device, step, info, key, bitLength, bitOffset, keySelect, false);
}

ResultByte ReadRange(BlockDevice& device, const std::uint8_t* info, const std::uint8_t* key,
                     std::uint8_t* buffer, std::int32_t bitLength, std::int32_t bitOffset) {
  // Declared before the transfer so that EndTransfer follows the last block command. Arguments
  // refused inside BitTransfer are framed as well.
  TransferFrame frame(device);
  return BitTransfer(device, ReadStep{buffer}, info, key, bitLength, bitOffset, 1);
}

ResultByte WriteRange(BlockDevice& device, const std::uint8_t* info, const std::uint8_t* key,
                      const std::uint8_t* buffer, std::int32_t keySelect, std::int32_t bitLength,
                      std::int32_t bitOffset, std::int32_t protectedBits) {
  // Comparing the start is enough, since a range only runs upward from its offset.
  if (protectedBits > 0 && bitOffset < protectedBits) return code::kProtected;
  TransferFrame frame(device);
  return BitTransfer(device, WriteStep{buffer}, info, key, bitLength, bitOffset, keySelect);
}

ResultByte BitText(const std::uint8_t* data, std::int32_t count, char* text) {
  if (text == nullptr) return 0;
  // Terminated before the remaining checks, so each later refusal leaves an empty string. The
  // count is tested before `data`, which may therefore be null when the count is 0. For example,
  // 0xA0 with count 3 gives "101".
  text[0] = '\0';
  if (count <= 0) return 1;
  if (count > kMaxTextBits || data == nullptr) return 0;
  const auto bits = static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < bits; ++i) text[i] = BitAt(data, i) ? '1' : '0';
  text[bits] = '\0';
  return 1;
}

}  // namespace cardbits
