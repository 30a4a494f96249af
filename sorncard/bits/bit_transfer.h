// Bit-range access to a MIFARE Classic 1K card: the card's 1024 bytes read and written as
// one run of 8192 bits, whatever reader carries the block commands.
//
// Addressing: card bit p lies in block p / 128, byte (p mod 128) / 8 of that block, bit
// 7 - (p mod 8) of that byte (bits count from the most significant bit). Block b belongs
// to sector b / 4; blocks with b mod 4 = 3 are sector trailers.
//
// Caller buffers keep the range's natural layout: byte 0 is the card byte that holds the
// range's first bit, which sits at bit position (offset mod 8) of it, and later bits
// follow in card order. Reads deliver whole card bytes, ceil(length / 8) of them from
// card byte offset / 8; a read range whose last bit lies beyond those bytes is refused.
// Writes take ceil((offset mod 8 + length) / 8) buffer bytes and change only the range's
// bits on the card; writes to sector trailers are skipped.
//
// Independent of any reader: a back end implements BlockDevice (authenticate a sector,
// read and write one 16-byte block, optional framing) and calls ReadRange or WriteRange.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace cardbits {

using ResultByte = std::uint8_t;

constexpr std::int32_t kCardBits = 8192;
constexpr unsigned kBlockBits = 128;
constexpr std::size_t kBlockBytes = 16;
constexpr unsigned kBlocksPerSector = 4;
// Largest bit count BitText converts.
constexpr std::int32_t kMaxTextBits = kCardBits;

namespace code {
constexpr ResultByte kOk = 0;
constexpr ResultByte kOutOfRange = 102;     // range outside the card, or beyond the buffer
constexpr ResultByte kMissingPointer = 106;  // key or buffer pointer missing
constexpr ResultByte kProtected = 170;      // write starting inside the protected area
}  // namespace code

// The commands a reader offers for one transfer. Results are the reader's own bytes and
// are passed through unchanged; any non-zero result ends the transfer.
class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  // Authenticates `sector` with the six bytes at `key`; `keySelect` and `info` (the
  // library's 16-byte device information block) mean what the back end makes of them.
  virtual ResultByte AuthSector(const std::uint8_t* info, std::uint8_t sector,
                                std::int32_t keySelect, const std::uint8_t* key) = 0;
  // Reads the 16 bytes of `block` into `image`, which the caller has zeroed.
  virtual ResultByte ReadBlock(std::uint8_t block, std::uint8_t* image) = 0;
  // Writes the 16 bytes at `image` to `block`.
  virtual ResultByte WriteBlock(std::uint8_t block, const std::uint8_t* image) = 0;
  // Whether a failed block read still hands its (zeroed) image to a read's caller.
  virtual bool CopiesFailedRead() const { return false; }
  // Sent before and after every range transfer that gets past the protected-area check
  // (the HID reader lights its LED); both results are ignored.
  virtual void BeginTransfer() {}
  virtual void EndTransfer() {}
};

// One block's share of a range: start bit within the block (0..127), bit count (1..128).
struct BlockSegment {
  std::uint8_t start;
  std::uint8_t count;
  bool operator==(const BlockSegment&) const = default;
};

// A range touches at most every block of the card once.
struct SegmentPlan {
  std::array<BlockSegment, kCardBits / kBlockBits> segments{};
  std::size_t size = 0;
  const BlockSegment* begin() const { return segments.data(); }
  const BlockSegment* end() const { return segments.data() + size; }
};

// True when length >= 1, offset >= 0 and offset + length <= 8192.
bool ValidRange(std::int32_t bitLength, std::int32_t bitOffset);

// The segments of a valid range in card order: a partial first block when the offset is
// not a block start, then whole blocks, then the rest. Empty for an invalid range.
SegmentPlan PlanSegments(std::int32_t bitOffset, std::int32_t bitLength);

// Bits offset .. offset + count - 1 of `target` take bits (offset mod 8) .. of `source`;
// every other target bit keeps its value.
void BitMerge(std::uint8_t* target, const std::uint8_t* source, unsigned offset, unsigned count);

// Reads `block` and copies ceil(count / 8) bytes from its byte start / 8 to `destination`.
// 102 when the segment passes the block end. On a failed read nothing is copied unless the
// device copies failed reads.
ResultByte ReadBlockPart(BlockDevice& device, std::uint8_t block, std::uint8_t* destination,
                         unsigned start, unsigned count);

// Puts bits start .. start + count - 1 of `block` from `source` (whose bit start mod 8 is
// the first): a whole block is written as it stands, a partial one read and merged first.
// Sector trailers are skipped with 0. 102 when the segment passes the block end.
ResultByte WriteBlockPart(BlockDevice& device, std::uint8_t block, const std::uint8_t* source,
                          unsigned start, unsigned count);

// The block step of one direction, with the caller's buffer.
struct ReadStep {
  std::uint8_t* buffer;
};
struct WriteStep {
  const std::uint8_t* buffer;
};

// Checks the arguments (106 for a missing buffer or key, 102 for a range outside the card
// and, for reads, one whose last bit lies beyond ceil(length / 8) bytes), plans the
// segments and runs them: before the first segment of each sector it authenticates that
// sector (the sector gate starts empty at every call), then runs the block step. The
// first non-zero result ends the transfer; earlier blocks stay transferred.
ResultByte BitTransfer(BlockDevice& device, const ReadStep& step, const std::uint8_t* info,
                       const std::uint8_t* key, std::int32_t bitLength, std::int32_t bitOffset,
                       std::int32_t keySelect);
ResultByte BitTransfer(BlockDevice& device, const WriteStep& step, const std::uint8_t* info,
                       const std::uint8_t* key, std::int32_t bitLength, std::int32_t bitOffset,
                       std::int32_t keySelect);

// A whole read as a back end runs it: framing, then BitTransfer with key select 1.
ResultByte ReadRange(BlockDevice& device, const std::uint8_t* info, const std::uint8_t* key,
                     std::uint8_t* buffer, std::int32_t bitLength, std::int32_t bitOffset);

// A whole write: with a protected start area (`protectedBits` above 0) an offset below it
// is refused with 170 before anything is sent; otherwise framing around BitTransfer with
// `keySelect`.
ResultByte WriteRange(BlockDevice& device, const std::uint8_t* info, const std::uint8_t* key,
                      const std::uint8_t* buffer, std::int32_t keySelect, std::int32_t bitLength,
                      std::int32_t bitOffset, std::int32_t protectedBits);

// The first `count` bits of `data` as the characters '0' and '1', most significant bit of
// each byte first, then a zero byte; `text` holds count + 1 bytes. A count of 0 or less
// gives the empty text. Returns 1, or 0 with the empty text (data not read) when the count
// is above 8192 or a pointer the conversion needs is missing.
ResultByte BitText(const std::uint8_t* data, std::int32_t count, char* text);

}  // namespace cardbits
