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

}  // namespace platform
