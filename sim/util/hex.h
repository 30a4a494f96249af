// Hex text <-> bytes for control lines and logs (lower case out, either case in).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

std::string ToHex(const std::uint8_t* data, std::size_t length);
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

// Nullopt when the text has an odd number of digits or a non-hex character.
std::optional<Bytes> FromHex(std::string_view text);

// A decimal or 0x-prefixed number that fits `max`; nullopt otherwise.
std::optional<unsigned long> ParseNumber(std::string_view text, unsigned long max);

}  // namespace sim
