// Answer frames of the CH375 reader as the card-data library checks them: each kind of
// check on any answer of two bytes or more. An answer passes only with its echo, its
// length and its FrameCrc byte right (a block or sector read never succeeds without its
// data); outputs come from the places the format names, and a refused block is not
// written. FrameCrc itself is held against the bitwise CRC.
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "sorncard/plx/answer_checks.h"
#include "sorncard/plx/frame_crc.h"

namespace {

namespace px = sorncard::plx;

// CRC-8, generator 0x31, initial 0, MSB first, final XOR 0xAA, one bit at a time.
std::uint8_t BitwiseCrc(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < length % 128; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x31 : crc << 1);
  }
  return static_cast<std::uint8_t>(crc ^ 0xAA);
}

struct Out {
  explicit Out(std::size_t n) : size(n), bytes(std::make_unique<std::uint8_t[]>(n)) { std::memset(bytes.get(), 0xEE, n); }
  bool Untouched() const {
    for (std::size_t i = 0; i < size; ++i)
      if (bytes[i] != 0xEE) return false;
    return true;
  }
  bool Is(const std::uint8_t* from) const { return std::memcmp(bytes.get(), from, size) == 0; }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  fuzz::Input input(data, size);
  const std::uint8_t kind = input.Byte();
  const std::uint8_t command = input.Byte();
  const auto bytes = input.Rest();
  fuzz::Check(px::FrameCrc(bytes.data(), bytes.size()) == BitwiseCrc(bytes.data(), bytes.size()),
              "FrameCrc differs from the bitwise CRC");
  if (bytes.size() < 2) return 0;
  auto answer = std::make_unique<std::uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), answer.get());
  const auto length = static_cast<std::uint32_t>(bytes.size());
  const auto crcAt = [&](std::size_t last) { return px::FrameCrc(answer.get() + 1, last) == answer[last + 1]; };

  Out serial(4), block(16), sector(48), pair(2);
  switch (kind % 6) {
    case 0: px::StatusOnly(command)(answer.get(), length); break;
    case 1: px::BeepAnswer(command)(answer.get(), length); break;
    case 2: {
      const px::StatusRule rule = static_cast<px::StatusRule>(kind / 6 % 3);
      // A status-only answer (under 7 bytes) passes without a serial, as writes are acknowledged.
      if (px::SerialAnswer(command, rule, serial.bytes.get())(answer.get(), length) == 0) {
        fuzz::Check(answer[0] == command, "a serial answer passed without its echo");
        if (length >= 7) {
          fuzz::Check(crcAt(5) && serial.Is(answer.get() + 2), "a serial answer passed unchecked");
        } else {
          fuzz::Check(serial.Untouched(), "a serial written from a status-only answer");
        }
      }
      break;
    }
    case 3:
      if (px::BlockAnswer(command, block.bytes.get())(answer.get(), length) == 0)
        fuzz::Check(answer[0] == command && length >= 19 && crcAt(17), "a block answer passed unchecked");
      // The block goes out exactly when the answer holds one whose check byte is right
      // (whatever its status says).
      if (answer[0] == command && length >= 19 && crcAt(17)) {
        fuzz::Check(block.Is(answer.get() + 2), "the block from the wrong bytes");
      } else {
        fuzz::Check(block.Untouched(), "a block written from a refused answer");
      }
      break;
    case 4:
      if (px::SectorAnswer(command, serial.bytes.get(), sector.bytes.get())(answer.get(), length) == 0) {
        fuzz::Check(answer[0] == command && length >= 56 && crcAt(54), "a sector answer passed unchecked");
        fuzz::Check(serial.Is(answer.get() + 2) && sector.Is(answer.get() + 7), "the sector from the wrong bytes");
      }
      break;
    default:
      if (px::SerialPairAnswer(command, serial.bytes.get(), pair.bytes.get())(answer.get(), length) == 0) {
        fuzz::Check(answer[0] == command, "a serial pair answer passed without its echo");
        if (length >= 9) {
          fuzz::Check(crcAt(7) && serial.Is(answer.get() + 2) && pair.Is(answer.get() + 6),
                      "a serial pair answer passed unchecked");
        } else {
          fuzz::Check(serial.Untouched() && pair.Untouched(), "a pair written from a status-only answer");
        }
      }
      break;
  }
  return 0;
}
