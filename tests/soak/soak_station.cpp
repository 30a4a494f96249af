/*
 * Sets up a worker's bus folder and libraries, and measures what its scenarios leave behind. A
 * scenario takes CountResources before its loop and CountResourcesAfter behind it, so a leak shows
 * as an _after figure above its _before.
 */
#include "soak_station.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace soak {

std::string MakeBus(const std::string& name) {
  std::string pattern = "/tmp/cs-soak-" + name + "-XXXXXX";
  // mkdtemp replaces the X's in pattern itself, so from here on it holds the real path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  ::setenv("CARDSTATION_VBUS", pattern.c_str(), 1);
  return pattern;
}

std::string Station::Control(const std::string& line) {
  const std::string answer = sim_.Control(line);
  if (answer.rfind("ok", 0) != 0) throw std::runtime_error("control '" + line + "': " + answer);
  return answer;
}

platform::LoadedLibrary& Load(const char* path) {
  std::string error;
  auto library = platform::LoadLibraryByName(path, error);
  if (!library) throw std::runtime_error(error);
  return *library.release();
}

Resources CountResources() {
  Resources counted;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    (void)entry;
    ++counted.threads;
  }
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    (void)entry;
    ++counted.descriptors;
  }
  --counted.descriptors;  // the iterator's own
  return counted;
}

void CountResourcesAfter(const Resources& before, Figures& figures) {
  const Resources after = CountResources();
  // Added, not assigned, so several scenarios sum up and the before and after totals stay
  // comparable.
  figures["threads_before"] += before.threads;
  figures["threads_after"] += after.threads;
  figures["fds_before"] += before.descriptors;
  figures["fds_after"] += after.descriptors;
}

}  // namespace soak
