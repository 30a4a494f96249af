// The check byte of reader frames: CRC-8 with generator x^8 + x^5 + x^4 + 1 (0x31),
// initial value 0, most significant bit first without reflection, final XOR 0xAA.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorncard::plx {

// Over `length` bytes, the length taken modulo 128 (a frame never holds more); a length
// of 0 gives 0xAA. Check values: "abc" 0x03, 01 0x9B, 32 00 0xC1.
std::uint8_t FrameCrc(const std::uint8_t* bytes, std::size_t length);

}  // namespace sorncard::plx
