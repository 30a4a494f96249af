// The wake-ups of one device handle: a cancel descriptor that ends a blocked read or
// write and, once signalled, stays readable, so every later wait on it ends at once as
// well; and an interrupt descriptor that ends one read only. Each is flagged in memory
// too, so that the checks a read or write makes before it waits cost no system call.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace platform::posix {

class WakeUp {
 public:
  WakeUp();
  ~WakeUp();
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  bool ok() const { return fd_ >= 0 && interrupt_ >= 0; }
  // Safe from any thread, any number of times.
  void Signal();
  bool Signalled() const;
  // Ends the read in progress, or the next one; taken back by the read it ends.
  void Interrupt();

  // What one read or write of a ready descriptor came to. Again: it was not ready after all.
  enum class Attempt { Done, Failed, Again };
  // Waits until `fd` has something to report (data, hang-up or error) and makes
  // `attempt`, again while it gives Again. False once Signal() was called (that wins
  // over a readable `fd`), when interrupted, when the wait fails or the attempt fails.
  bool ReadWhenReady(int fd, const std::function<Attempt()>& attempt) const;

  enum class Outcome { Done, Failed, TimedOut, Cancelled };
  // Makes `attempt` and, while it gives Again, waits until `fd` can take data and tries
  // once more, for at most `limit` in all. Signal() ends the wait (Cancelled).
  Outcome WriteWhenReady(int fd, std::chrono::milliseconds limit,
                         const std::function<Attempt()>& attempt) const;

  // One wait for `events` on `fd` (negative `timeoutMs`: no limit). Woken: Signal() was
  // called; Interrupted: an interrupt ended a wait for POLLIN, and is taken back.
  enum class Wait { Ready, Woken, Interrupted, TimedOut, Failed };
  Wait For(int fd, short events, int timeoutMs) const;
  // Takes back an interrupt that is waiting; false when there is none.
  bool TakePendingInterrupt() const;

 private:
  void TakeInterrupt() const;

  int fd_ = -1;
  int interrupt_ = -1;
  std::atomic<bool> signalled_{false};
  // Set before the interrupt descriptor is raised, cleared when it is taken back: while
  // it is clear no interrupt waits to be taken before a wait (one raised at that very
  // moment ends the wait instead).
  mutable std::atomic<bool> interruptRaised_{false};
};

}  // namespace platform::posix
