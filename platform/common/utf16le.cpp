/*
 * Converts UTF-16 text to little-endian bytes and back one code unit at a time, so surrogate pairs
 * pass through unchecked.
 */
#include "platform/utf16le.h"

namespace platform {

void AppendUtf16Le(std::vector<std::uint8_t>& out, std::u16string_view text) {
  out.reserve(out.size() + text.size() * 2);
  for (const char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  AppendUtf16Le(bytes, text);
  return bytes;
}

std::u16string Utf16LeUntilZero(const std::uint8_t* bytes, std::size_t count) {
  std::u16string text;
  // Testing i + 1 leaves out a lone last byte and keeps a count of 0 from reading anything.
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace platform
