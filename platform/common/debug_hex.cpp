// The traffic dump line, the same on every platform; only where it goes differs.
#include "platform/debug.h"

#include <string>

namespace platform {

void DebugHex(std::string_view label, const std::uint8_t* bytes, std::size_t count) {
  if (!TrafficLogging()) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string line(label);
  line.reserve(label.size() + 3 * count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    line += ' ';
    line += kDigits[bytes[i] >> 4];
    line += kDigits[bytes[i] & 15];
  }
  line += '\n';
  DebugWrite(line);
}

}  // namespace platform
