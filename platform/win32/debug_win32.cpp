#include "platform/debug.h"

#include <windows.h>

#include <string>

namespace platform {

bool TrafficLogging() {
  static const bool enabled = GetEnvironmentVariableA("CARDSTATION_DEBUG", nullptr, 0) > 0;
  return enabled;
}

void DebugWrite(std::string_view text) {
  std::string line(text);
  OutputDebugStringA(line.c_str());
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
