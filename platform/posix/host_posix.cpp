/*
 * Finds the running program's folder through the /proc/self/exe link, and reports a speaker beep
 * as a debug line in place of a sound.
 */
#include "platform/host.h"

#include <filesystem>
#include <system_error>

#include "platform/debug.h"

namespace platform {

std::string HostProgramDirectory() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  std::string text = self.string();
  const auto last = text.find_last_of('/');
  if (last == std::string::npos) return {};
  // The slash stays: /opt/app/tool gives /opt/app/.
  text.resize(last + 1);
  return text;
}

bool SpeakerBeep(unsigned frequencyHz, unsigned durationMs) {
  DebugLine("speaker " + std::to_string(frequencyHz) + " Hz " + std::to_string(durationMs) +
            " ms");
  return true;
}

}  // namespace platform
