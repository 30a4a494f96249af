// One call at a time into a library: a library's exports each take a turn of its one
// queue, so a program that calls the library from several threads at once gets its calls
// one after the other, in the order they came, rather than two calls stepping on the
// same reader session. A call made back into the library by the thread whose turn it is
// (through a callback) is part of that turn.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

class CallQueue {
 public:
  void Enter() {
    std::unique_lock lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
      ++depth_;
      return;
    }
    const std::uint64_t ticket = next_++;
    turn_.wait(lock, [&] { return serving_ == ticket; });
    owner_ = self;
    depth_ = 1;
  }

  void Leave() {
    {
      std::lock_guard lock(mutex_);
      if (--depth_ > 0) return;
      owner_ = std::thread::id();
      ++serving_;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ = 0;     // the ticket the next caller draws
  std::uint64_t serving_ = 0;  // the ticket whose turn it is
  std::thread::id owner_;
  unsigned depth_ = 0;
};

// A turn of `queue` for the life of the object: declared first thing in an export.
class CallTurn {
 public:
  explicit CallTurn(CallQueue& queue) : queue_(queue) { queue_.Enter(); }
  ~CallTurn() { queue_.Leave(); }
  CallTurn(const CallTurn&) = delete;
  CallTurn& operator=(const CallTurn&) = delete;

 private:
  CallQueue& queue_;
};

}  // namespace platform
