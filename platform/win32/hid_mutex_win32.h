// The lock of one HID device on Windows: a named mutex whose name comes from the device
// path, so every process that opens the device finds the same one. Each handle of the
// mutex is its own holder; a mutex left by a process that died counts as taken by the
// next waiter (Inherited), which finds the reader as that process left it.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/file_lock.h"

namespace platform::win32 {

// The mutex's name for `devicePath`: the path folded to lower case, its backslashes
// (which a name may not hold) made slashes, in the global namespace so that services
// find it too. A path too long for a name is replaced by its hash.
std::wstring HidMutexName(std::wstring_view devicePath);

class HidMutex {
 public:
  explicit HidMutex(std::wstring_view devicePath);
  ~HidMutex();
  HidMutex(const HidMutex&) = delete;
  HidMutex& operator=(const HidMutex&) = delete;

  bool ok() const { return mutex_ != nullptr; }
  // The mutex belongs to the thread that took it: the same thread unlocks it.
  LockOutcome Lock(std::chrono::milliseconds limit);
  void Unlock();

 private:
  HANDLE mutex_ = nullptr;
};

}  // namespace platform::win32
