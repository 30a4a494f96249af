#include "platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

bool TrafficLogging() {
  static const bool enabled = std::getenv("CARDSTATION_DEBUG") != nullptr;
  return enabled;
}

void DebugWrite(std::string_view text) {
  if (!TrafficLogging()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void DebugHex(std::string_view label, const std::uint8_t* bytes, std::size_t count) {
  if (!TrafficLogging()) return;
  static const char digits[] = "0123456789abcdef";
  std::string line(label);
  for (std::size_t i = 0; i < count; ++i) {
    line += ' ';
    line += digits[bytes[i] >> 4];
    line += digits[bytes[i] & 15];
  }
  line += '\n';
  DebugWrite(line);
}

}  // namespace platform
