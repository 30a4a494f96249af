#include "sorncard/plx/frame_crc.h"

#include <array>

namespace sorncard::plx {
namespace {

constexpr std::uint8_t kPolynomial = 0x31;
constexpr std::uint8_t kFinalXor = 0xAA;

// The CRC of each four-bit value shifted into the high half of a zero register.
constexpr std::array<std::uint8_t, 16> MakeNibbleTable() {
  std::array<std::uint8_t, 16> table{};
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    unsigned crc = nibble << 4;
    for (int bit = 0; bit < 4; ++bit) crc = (crc & 0x80) ? (crc << 1) ^ kPolynomial : crc << 1;
    table[nibble] = static_cast<std::uint8_t>(crc);
  }
  return table;
}

constexpr auto kNibbleTable = MakeNibbleTable();

std::uint8_t ShiftNibble(std::uint8_t crc, unsigned nibble) {
  return static_cast<std::uint8_t>((crc << 4) ^ kNibbleTable[((crc >> 4) ^ nibble) & 0x0F]);
}

}  // namespace

std::uint8_t FrameCrc(const std::uint8_t* bytes, std::size_t length) {
  length %= 128;
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc = ShiftNibble(crc, bytes[i] >> 4);  // high half first
    crc = ShiftNibble(crc, bytes[i] & 0x0F);
  }
  return static_cast<std::uint8_t>(crc ^ kFinalXor);
}

}  // namespace sorncard::plx
