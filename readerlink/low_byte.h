// The low byte of an integer argument: how the exports narrow their wider arguments to
// the one-byte fields of a frame.
#pragma once

#include <cstdint>

namespace readerlink {

template <typename Integer>
constexpr std::uint8_t LowByte(Integer value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace readerlink
