// Runs a HID read on another thread, so a test sees whether it ends without hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "platform/hid.h"

namespace testing_posix {

struct ReadOutcome {
  bool ended = false;  // the read returned within the limit
  bool ok = false;     // what it returned
  platform::Report report{};
};

// Starts a read; Finish() waits for it (cancelling it past the limit so no test hangs).
class BackgroundRead {
 public:
  explicit BackgroundRead(std::shared_ptr<platform::HidHandle> handle)
      : handle_(std::move(handle)), future_(std::async(std::launch::async, [this] {
          tid_ = static_cast<long>(::syscall(SYS_gettid));
          ReadOutcome outcome;
          outcome.ok = handle_->Read(outcome.report);
          return outcome;
        })) {}

  // Waits until the reading thread sits in poll(), so a test acts on a read that is
  // truly blocked rather than one not yet started.
  bool WaitUntilBlocked(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const long tid = tid_.load();
      if (tid != 0 && InPoll(tid)) return true;
      std::this_thread::yield();
    }
    return false;
  }

  ReadOutcome Finish(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    if (future_.wait_for(limit) != std::future_status::ready) {
      handle_->Cancel();
      ReadOutcome late = future_.get();
      late.ended = false;
      return late;
    }
    ReadOutcome outcome = future_.get();
    outcome.ended = true;
    return outcome;
  }

 private:
  static bool InPoll(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(in >> number)) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
  }

  std::atomic<long> tid_{0};
  std::shared_ptr<platform::HidHandle> handle_;
  std::future<ReadOutcome> future_;
};

inline ReadOutcome ReadNow(std::shared_ptr<platform::HidHandle> handle) {
  return BackgroundRead(std::move(handle)).Finish();
}

// Writes reports on a thread of its own until one fails, as against a device that has
// stopped reading. Finish() gives the failing write's error, or nullopt when none failed
// within the limit; `unblock` then lets the writes end, so no test hangs.
class BackgroundWrites {
 public:
  explicit BackgroundWrites(std::shared_ptr<platform::HidHandle> handle)
      : future_(std::async(std::launch::async, [handle] {
          std::uint32_t error = 0;
          while (handle->Write(platform::Report{}, error)) {
          }
          return error;
        })) {}

  std::optional<std::uint32_t> Finish(std::chrono::milliseconds limit,
                                      const std::function<void()>& unblock) {
    if (future_.wait_for(limit) != std::future_status::ready) {
      unblock();
      future_.get();
      return std::nullopt;
    }
    return future_.get();
  }

 private:
  std::future<std::uint32_t> future_;
};

}  // namespace testing_posix
