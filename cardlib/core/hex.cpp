/*
 * Converts between bytes and the hex text in which commands and answers are composed. Output is
 * upper case, so produced texts such as a status word can be compared directly, while SameHex
 * serves text from callers. HexToBytes does not reject bad characters; text from outside has to
 * pass IsHexText first where that matters.
 */
#include "cardlib/core/hex.h"

#include <cctype>

namespace cardlib {

namespace {

std::uint8_t Nibble(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  // 'A' is 65 and gives 10; 'a' is 97 and gives 42, whose low four bits are 10 as well.
  return static_cast<std::uint8_t>((static_cast<unsigned char>(digit) - 55u) & 0x0Fu);
}

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

Bytes HexToBytes(std::string_view hex) {
  // Rounds up and starts at zero, so "ABC" becomes AB C0.
  Bytes bytes((hex.size() + 1) / 2);
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const std::uint8_t nibble = Nibble(hex[i]);
    bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] | (i % 2 == 0 ? nibble << 4 : nibble));
  }
  return bytes;
}

std::string BytesToHex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

void PutBe16(std::uint16_t value, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value & 0xFF);
}

std::string HexByte(unsigned value) {
  const std::uint8_t byte = static_cast<std::uint8_t>(value & 0xFF);
  return BytesToHex(&byte, 1);
}

void PutHexByte(unsigned value, std::string& text, std::size_t position) {
  const std::string digits = HexByte(value);
  // A text that is too short is first padded with '0', so the two writes stay inside it.
  if (text.size() < position + 2) text.resize(position + 2, '0');
  text[position] = digits[0];
  text[position + 1] = digits[1];
}

// Empty text passes, so callers that need digits must check the length too, as IsFileId does.
bool IsHexText(std::string_view text) {
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

bool SameHex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace cardlib
