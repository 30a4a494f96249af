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

}  // namespace platform
