// The card-data library's bit arithmetic: the plan of a range's block segments, the bit
// merge of a partial block and the bit text, each against the bit layout written out
// bit by bit (card bit p: byte p / 8, bit 7 - p mod 8). Buffers are exactly as large as
// the layout says, so one byte read or written past them is caught.
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "sorncard/bits/bit_transfer.h"

namespace {

namespace cb = cardbits;

bool BitAt(const std::uint8_t* bytes, std::size_t p) { return (bytes[p / 8] >> (7 - p % 8)) & 1; }
void SetBit(std::uint8_t* bytes, std::size_t p, bool on) {
  const auto bit = static_cast<std::uint8_t>(1u << (7 - p % 8));
  bytes[p / 8] = static_cast<std::uint8_t>(on ? bytes[p / 8] | bit : bytes[p / 8] & ~bit);
}

std::int32_t Int(fuzz::Input& input) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | input.Byte();
  return static_cast<std::int32_t>(value);
}

void CheckPlan(std::int32_t offset, std::int32_t length) {
  const cb::SegmentPlan plan = cb::PlanSegments(offset, length);
  if (!cb::ValidRange(length, offset)) {
    fuzz::Check(plan.size == 0, "a plan for a range outside the card");
    return;
  }
  // The segments run through the range's bits in card order, each inside its block.
  std::int64_t bit = offset;
  for (const cb::BlockSegment& segment : plan) {
    fuzz::Check(segment.count >= 1 && segment.start + segment.count <= cb::kBlockBits, "a segment past its block");
    fuzz::Check(segment.start == bit % cb::kBlockBits, "a segment that does not start where the last ended");
    bit += segment.count;
  }
  fuzz::Check(bit == static_cast<std::int64_t>(offset) + length, "a plan that does not cover the range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t shape = input.Byte();
  // Mostly ranges inside the card, sometimes any two numbers at all.
  std::int32_t offset = Int(input), length = Int(input);
  if (shape & 1) {
    offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) % (cb::kCardBits + 2)) - 1;
    length = static_cast<std::int32_t>(static_cast<std::uint32_t>(length) % (cb::kCardBits + 2));
  }
  CheckPlan(offset, length);

  // A merge inside one block, as the partial-block write does it.
  const unsigned start = input.Byte() % cb::kBlockBits;
  const unsigned count = 1 + input.Byte() % (cb::kBlockBits - start);
  const std::size_t sourceBytes = (start % 8 + count + 7) / 8;
  auto target = std::make_unique<std::uint8_t[]>(cb::kBlockBytes);
  auto source = std::make_unique<std::uint8_t[]>(sourceBytes);
  for (std::size_t i = 0; i < cb::kBlockBytes; ++i) target[i] = input.Byte();
  for (std::size_t i = 0; i < sourceBytes; ++i) source[i] = input.Byte();
  std::vector<std::uint8_t> expected(target.get(), target.get() + cb::kBlockBytes);
  for (unsigned i = 0; i < count; ++i) SetBit(expected.data(), start + i, BitAt(source.get(), start % 8 + i));
  cb::BitMerge(target.get(), source.get(), start, count);
  fuzz::Check(std::equal(expected.begin(), expected.end(), target.get()), "the merge changed the wrong bits");

  // The bit text of what is left of the input.
  const auto rest = input.Rest();
  const auto bits = static_cast<std::int32_t>(rest.size() * 8 - (shape >> 5));
  auto text = std::make_unique<char[]>(static_cast<std::size_t>(std::max(bits, 0)) + 1);
  const cb::ResultByte converted = cb::BitText(rest.data(), bits, text.get());
  if (bits > cb::kMaxTextBits) {
    fuzz::Check(converted == 0 && text[0] == 0, "a bit text past 8192 bits not refused");
  } else if (bits > 0) {
    fuzz::Check(converted == 1 && text[static_cast<std::size_t>(bits)] == 0, "the bit text not terminated");
    for (std::int32_t p = 0; p < bits; ++p)
      fuzz::Check(text[static_cast<std::size_t>(p)] == (BitAt(rest.data(), static_cast<std::size_t>(p)) ? '1' : '0'),
                  "a wrong character in the bit text");
  }
  return 0;
}
