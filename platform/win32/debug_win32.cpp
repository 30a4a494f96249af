#include "platform/debug.h"

#include <windows.h>

#include <string>

namespace platform {

bool TrafficLogging() {
  static const bool enabled = [] {
    char value[8] = {};
    const DWORD length = GetEnvironmentVariableA("CARDSTATION_DEBUG", value, sizeof value);
    if (length == 0) return false;
    // A longer value than the buffer holds is neither "" nor "0".
    return length >= sizeof value || TraceSettingOn(value);
  }();
  return enabled;
}

void DebugWrite(std::string_view text) {
  std::string line(text);
  OutputDebugStringA(line.c_str());
}

void DebugLine(std::string_view text) { DebugWrite(text); }

}  // namespace platform
