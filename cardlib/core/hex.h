// Hex text as the library writes APDUs and answers: two digits per byte, high nibble first,
// upper case when produced, either case accepted, no separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cardlib/reader_backend.h"

namespace cardlib {

// ceil(digits / 2) bytes. Any character becomes a nibble ('0'-'9', else (c - 55) mod 16,
// so both cases of A-F work); an odd last digit is the high nibble of a last byte whose
// low nibble is 0.
Bytes HexToBytes(std::string_view hex);
std::string BytesToHex(const std::uint8_t* bytes, std::size_t count);
inline std::string BytesToHex(const Bytes& bytes) { return BytesToHex(bytes.data(), bytes.size()); }
void PutBe16(std::uint16_t value, std::uint8_t* out);
// Writes the two digits of the value's low byte at `position` (over a template's "00").
void PutHexByte(unsigned value, std::string& text, std::size_t position);
std::string HexByte(unsigned value);

// Every character a hex digit, of either case.
bool IsHexText(std::string_view text);
// Hex texts equal digit for digit, ignoring case.
bool SameHex(std::string_view a, std::string_view b);

}  // namespace cardlib
