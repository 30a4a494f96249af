// A wake-up descriptor that ends a blocked report read. Once signalled it stays
// readable, so every later wait on it ends at once as well.
#pragma once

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

  enum class Wait { Ready, Woken, Failed };
  // Waits until `fd` has something to report (data, hang-up or error) or Signal() is
  // called. Woken wins when both hold.
  Wait ForReadable(int fd) const;

 private:
  int fd_ = -1;
};

}  // namespace platform::posix
