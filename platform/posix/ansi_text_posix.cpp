// The spooler callers' text on Linux is UTF-8.
#include "platform/spooler.h"

#include "registry_vbus.h"

namespace platform {

// Tries the exact conversion first and the lossy one only when that yields nothing; the way back
// converts piece by piece, so a failure costs one '?'.
std::u16string AnsiToUtf16(std::string_view text) {
  if (auto exact = vbus_registry::Utf8ToUtf16(text)) return std::move(*exact);
  return vbus_registry::Utf8ToUtf16Lossy(text);
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A high surrogate takes the next unit along: D83D DE00 goes as one piece of 2.
    const std::size_t take = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
    const auto part = vbus_registry::Utf16ToUtf8(text.substr(i, take));
    out += part ? *part : "?";
    i += take - 1;
  }
  return out;
}

}  // namespace platform
