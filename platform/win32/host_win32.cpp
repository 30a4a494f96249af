/*
 * Finds the folder of the running executable, even when called from a DLL, and sounds a blocking
 * beep.
 */
#include "platform/host.h"

#include <windows.h>

namespace platform {

std::string HostProgramDirectory() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means a truncated path.
  if (length == 0 || length >= MAX_PATH) return {};
  std::string text(path, length);
  const auto last = text.find_last_of('\\');
  if (last == std::string::npos) return {};
  text.resize(last + 1);
  return text;
}

bool SpeakerBeep(unsigned frequencyHz, unsigned durationMs) {
  return ::Beep(frequencyHz, durationMs) != FALSE;
}

}  // namespace platform
