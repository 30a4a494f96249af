// One device handle shared between the caller's thread, which replaces it, and the
// receiver thread, which takes it afresh for every read. The lock covers only the swap
// of the pointer, never a read or write on the device: a reader keeps its own reference
// for the whole read, so the handle it reads from cannot be closed and reused under it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "platform/hid.h"

namespace readerlink {

class HandleSlot {
 public:
  std::shared_ptr<platform::HidHandle> Load() const {
    std::lock_guard lock(mutex_);
    return handle_;
  }
  // Puts `next` in and hands back what was there.
  std::shared_ptr<platform::HidHandle> Exchange(std::shared_ptr<platform::HidHandle> next) {
    std::lock_guard lock(mutex_);
    std::swap(handle_, next);
    return next;
  }
  bool Present() const {
    std::lock_guard lock(mutex_);
    return handle_ != nullptr;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<platform::HidHandle> handle_;
};

}  // namespace readerlink
