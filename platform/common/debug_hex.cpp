// The traffic dump line, the same on every platform; only where it goes differs.
#include "platform/debug.h"

#include <string>

namespace platform {

bool TraceSettingOn(const char* value) {
  // The null test must come first, since a string_view cannot be built from a null pointer.
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

void DebugHex(std::string_view label, const std::uint8_t* bytes, std::size_t count) {
  DebugHex(label, bytes, count, {});
}

void DebugHex(std::string_view label, const std::uint8_t* bytes, std::size_t count,
              std::span<const HiddenBytes> hidden) {
  if (!TrafficLogging()) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line(label);
  line.reserve(label.size() + 3 * count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    bool masked = false;
    for (const HiddenBytes& range : hidden) {
      // Subtracting the offset, after the test that i has reached it, avoids a sum that could
      // overflow. Offset 2 with length 3 masks bytes 2, 3 and 4.
      masked = masked || (i >= range.offset && i - range.offset < range.length);
    }
    line += ' ';
    line += masked ? '*' : kDigits[bytes[i] >> 4];
    line += masked ? '*' : kDigits[bytes[i] & 15];
  }
  line += '\n';
  DebugWrite(line);
}

}  // namespace platform
