// Events with the semantics the reader link relies on, built on the standard library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// Stays set until Reset(); Set() wakes every waiter.
class ManualResetEvent {
 public:
  void Set() {
    { std::lock_guard lock(mutex_); set_ = true; }
    cv_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [this] { return set_; });
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Lets exactly one waiter through per Set(), then is not set again.
class AutoResetEvent {
 public:
  void Set() {
    { std::lock_guard lock(mutex_); set_ = true; }
    cv_.notify_one();
  }
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, limit, [this] { return set_; })) return false;
    set_ = false;
    return true;
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return set_; });
    set_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace platform
