#include "platform/debug.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

bool TrafficLogging() {
  static const bool enabled = TraceSettingOn(std::getenv("CARDSTATION_DEBUG"));
  return enabled;
}

void DebugWrite(std::string_view text) {
  if (!TrafficLogging()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Standard error shows what is written as it comes: without a line feed of its own, one
// line would run into the next.
void DebugLine(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  DebugWrite(line);
}

}  // namespace platform
