/*
 * Places a device's lock file in a `locks` folder beside the HID folder and opens it, so that
 * callers naming the same folder and device reach the same path.
 */
#include "platform/hid_bus_lock.h"

#include "platform/debug.h"

namespace platform {
namespace {

std::string_view AfterLastSeparator(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Trailing separators go first; otherwise "bus/hid/" would give "bus/hid" instead of "bus".
std::string_view BeforeLastSeparator(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? std::string_view(".") : path.substr(0, at);
}

}  // namespace

// "/tmp/bus/hid" and "/tmp/bus/hid/reader0" give "/tmp/bus/locks/hid-reader0".
std::string HidBusLockPath(std::string_view hidFolder, std::string_view devicePath) {
  std::string path(BeforeLastSeparator(hidFolder));
  path += "/locks/hid-";
  path += AfterLastSeparator(devicePath);
  return path;
}

std::unique_ptr<FileLock> OpenHidBusLock(std::string_view hidFolder, std::string_view devicePath) {
  const std::string path = HidBusLockPath(hidFolder, devicePath);
  std::unique_ptr<FileLock> lock = OpenFileLock(path);
  if (!lock) DebugLine("hid bus: cannot open the reader's lock file " + path);
  return lock;
}

}  // namespace platform
