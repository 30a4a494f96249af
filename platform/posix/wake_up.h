// A wake-up descriptor that ends a blocked report read. Once signalled it stays
// readable, so every later wait on it ends at once as well.
#pragma once

#include <functional>

namespace platform::posix {

class WakeUp {
 public:
  WakeUp();
  ~WakeUp();
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Safe from any thread, any number of times.
  void Signal();
  bool Signalled() const;

  // What one read of a readable descriptor came to. Again: nothing was there after all.
  enum class Attempt { Done, Failed, Again };
  // Waits until `fd` has something to report (data, hang-up or error) and makes
  // `attempt`, again while it gives Again. False once Signal() was called (that wins
  // over a readable `fd`), when the wait fails or when the attempt fails.
  bool ReadWhenReady(int fd, const std::function<Attempt()>& attempt) const;

 private:
  enum class Wait { Ready, Woken, Failed };
  Wait ForReadable(int fd) const;

  int fd_ = -1;
};

}  // namespace platform::posix
