// Whole bit-range reads and writes over a card whose reader answers from the fuzz input
// (mostly success, sometimes its own failure byte). A read fills exactly ceil(length / 8)
// bytes with the card's bytes; a write changes exactly the range's bits outside sector
// trailers; buffers are exactly as large as the layout says.
#include <algorithm>
#include <array>
#include <memory>

#include "fuzz_input.h"
#include "sorncard/bits/bit_transfer.h"

namespace {

namespace cb = cardbits;

// A card of 64 blocks of 16 bytes held in memory, which the driver copies before a transfer and
// compares afterwards. Each operation draws one byte of the shared input for its result, so the
// answers depend on the order of the calls.
class FuzzCard final : public cb::BlockDevice {
 public:
  explicit FuzzCard(fuzz::Input& input) : input_(input) {
    // Seven is odd, so 256 bytes in a row are all different: block 0 starts with 3, block 1 with
    // 115.
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  cb::ResultByte AuthSector(const std::uint8_t*, std::uint8_t sector, std::int32_t, const std::uint8_t*) override {
    fuzz::Check(sector < 16, "a sector past the card");
    return Answer();
  }
  cb::ResultByte ReadBlock(std::uint8_t block, std::uint8_t* image) override {
    fuzz::Check(block < 64, "a block past the card");
    const cb::ResultByte result = Answer();
    if (result == 0) std::copy_n(memory.begin() + block * 16, 16, image);
    return result;
  }
  cb::ResultByte WriteBlock(std::uint8_t block, const std::uint8_t* image) override {
    fuzz::Check(block < 64 && block % 4 != 3, "a write to a trailer or past the card");
    const cb::ResultByte result = Answer();
    if (result == 0) std::copy_n(image, 16, memory.begin() + block * 16);
    return result;
  }
  std::array<std::uint8_t, 1024> memory{};

 private:
  cb::ResultByte Answer() {
    const std::uint8_t choice = input_.Byte();
    // 0xF8 to 0xFF give the failure bytes 8 to 15, so a failure is never 0; the other 248 values
    // mean success.
    return choice >= 0xF8 ? static_cast<cb::ResultByte>(choice & 0x0F) : 0;
  }
  fuzz::Input& input_;
};

bool BitAt(const std::uint8_t* bytes, std::size_t p) { return (bytes[p / 8] >> (7 - p % 8)) & 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t shape = input.Byte();
  const std::int32_t offset = static_cast<std::int32_t>((input.Byte() << 8 | input.Byte()) % (cb::kCardBits + 1));
  // Up to 1099 bits, more than eight blocks of 128, so a range can cross trailers.
  const std::int32_t length = static_cast<std::int32_t>((input.Byte() << 8 | input.Byte()) % 1100);
  const std::uint8_t info[16] = {};
  const std::uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  FuzzCard card(input);
  const auto before = card.memory;

  if (shape & 1) {
    const std::size_t bytes = (static_cast<std::size_t>(length) + 7) / 8;
    // A length of 0 still gets one byte, and any other gets no spare room.
    auto buffer = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes, 1));
    std::fill_n(buffer.get(), std::max<std::size_t>(bytes, 1), 0xEE);
    const cb::ResultByte result = cb::ReadRange(card, info, key, buffer.get(), length, offset);
    fuzz::Check(card.memory == before, "a read changed the card");
    if (result == 0) {
      fuzz::Check(cb::ValidRange(length, offset), "a read outside the card succeeded");
      // The bytes are taken unshifted from the one holding the first bit: offset 12 and length 9
      // compare card bytes 1 and 2.
      fuzz::Check(std::equal(buffer.get(), buffer.get() + bytes, before.begin() + offset / 8),
                  "a read gave other bytes than the card's");
    }
    return 0;
  }
  // A write's buffer keeps the offset's place within its first byte, so those leading bits count
  // too: offset 15 and length 8 need 2 bytes, where a read takes 1.
  const std::size_t bytes = (static_cast<std::size_t>(offset % 8 + length) + 7) / 8;
  auto buffer = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(bytes, 1));
  for (std::size_t i = 0; i < bytes; ++i) buffer[i] = input.Byte();
  const std::int32_t protectedBits = shape & 2 ? 128 : 0;
  const cb::ResultByte result = cb::WriteRange(card, info, key, buffer.get(), 1, length, offset, protectedBits);
  for (std::size_t p = 0; p < before.size() * 8; ++p) {
    const bool inRange = static_cast<std::int64_t>(p) >= offset && static_cast<std::int64_t>(p) < offset + length;
    const bool trailer = (p / 128) % 4 == 3;
    const bool now = BitAt(card.memory.data(), p);
    // This half holds for a failed write too, which may have changed part of its range before it
    // stopped.
    if (!inRange || trailer) {
      fuzz::Check(now == BitAt(before.data(), p), "a write changed a bit outside its range or in a trailer");
    } else if (result == 0) {
      // Card bit 12 of a write at offset 12 comes from buffer bit 4.
      fuzz::Check(now == BitAt(buffer.get(), static_cast<std::size_t>(offset % 8) + p - static_cast<std::size_t>(offset)),
                  "a write put another bit than the buffer's");
    }
  }
  if (result == 0) fuzz::Check(cb::ValidRange(length, offset) && offset >= protectedBits, "a refused write succeeded");
  return 0;
}
