/*
 * Lets a thread block in poll() on a device descriptor while other threads can end that wait
 * through two eventfd counters. Both wake-ups set an atomic flag first and raise their counter
 * second, so a set flag may briefly run ahead of its counter. ReadWhenReady waits before it
 * attempts, WriteWhenReady attempts before it waits. Both wait through For, which ranks a cancel
 * above an interrupt and an interrupt above the device.
 */
#include "wake_up.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::posix {
namespace {

// Adds 1 to the counter. EINTR is retried so that a signal cannot swallow the wake-up; EAGAIN
// needs no retry, since a counter too full to add to is readable already.
void Raise(int fd) {
  const std::uint64_t one = 1;
  ssize_t rc;
  do {
    rc = ::write(fd, &one, sizeof(one));
  } while (rc < 0 && errno == EINTR);
}

}  // namespace

WakeUp::WakeUp()
    : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      interrupt_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeUp::~WakeUp() {
  if (fd_ >= 0) ::close(fd_);
  if (interrupt_ >= 0) ::close(interrupt_);
}

// The cancel counter is never read back, so it stays non-zero (readable) from now on.
void WakeUp::Signal() {
  signalled_.store(true, std::memory_order_release);
  Raise(fd_);
}

void WakeUp::Interrupt() {
  interruptRaised_.store(true, std::memory_order_release);
  Raise(interrupt_);
}

// One read resets the counter to zero, so three Interrupt() calls made before it end one read, not
// three. The flag is cleared first: clearing it after the read could wipe the flag of a newer
// interrupt whose count still waits.
void WakeUp::TakeInterrupt() const {
  interruptRaised_.store(false, std::memory_order_relaxed);
  std::uint64_t count = 0;
  while (::read(interrupt_, &count, sizeof(count)) < 0 && errno == EINTR) {
  }
}

bool WakeUp::TakePendingInterrupt() const {
  if (!interruptRaised_.exchange(false, std::memory_order_acquire)) return false;
  std::uint64_t count = 0;
  ssize_t rc;
  do {
    rc = ::read(interrupt_, &count, sizeof(count));
  } while (rc < 0 && errno == EINTR);
  // The descriptor does not block: with the counter still at zero the read fails with EAGAIN
  // instead of delivering its eight bytes.
  if (rc == static_cast<ssize_t>(sizeof(count))) return true;
  // Flagged but not raised yet: it is still to come.
  interruptRaised_.store(true, std::memory_order_relaxed);
  return false;
}

bool WakeUp::Signalled() const { return signalled_.load(std::memory_order_acquire); }

WakeUp::Wait WakeUp::For(int fd, short events, int timeoutMs) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The time left is worked out anew each round, so a 500 ms wait broken by a signal after 200 ms
  // goes on for at most 300 ms.
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::max<long long>(0, left));
    }
    // Interrupts end reads only; a write waits for the cancel descriptor alone.
    const bool reading = (events & POLLIN) != 0;
    pollfd entries[3] = {{fd_, POLLIN, 0}, {fd, events, 0}, {interrupt_, POLLIN, 0}};
    const int rc = ::poll(entries, reading ? 3 : 2, wait);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (rc == 0) return Wait::TimedOut;
    if (entries[0].revents != 0) return Wait::Woken;
    if (reading && entries[2].revents != 0) {
      TakeInterrupt();
      return Wait::Interrupted;
    }
    // A descriptor that is not open fails here; hang-up and error count as Ready, and the caller's
    // attempt finds out the cause.
    if (entries[1].revents & POLLNVAL) return Wait::Failed;
    if (entries[1].revents != 0) return Wait::Ready;
  }
}

bool WakeUp::ReadWhenReady(int fd, const std::function<Attempt()>& attempt) const {
  for (;;) {
    if (Signalled() || For(fd, POLLIN, -1) != Wait::Ready) return false;
    const Attempt outcome = attempt();
    if (outcome != Attempt::Again) return outcome == Attempt::Done;
  }
}

WakeUp::Outcome WakeUp::WriteWhenReady(int fd, std::chrono::milliseconds limit,
                                       const std::function<Attempt()>& attempt) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (Signalled()) return Outcome::Cancelled;
    // Tried before any wait, so even a limit of zero gets one attempt.
    const Attempt outcome = attempt();
    if (outcome == Attempt::Done) return Outcome::Done;
    if (outcome == Attempt::Failed) return Outcome::Failed;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Must come before For, which takes a negative time as no limit: with a 20 ms limit and a 25
    // ms attempt, left is -5.
    if (left <= 0) return Outcome::TimedOut;
    switch (For(fd, POLLOUT, static_cast<int>(left))) {
      case Wait::Woken:
        return Outcome::Cancelled;
      case Wait::TimedOut:
        return Outcome::TimedOut;
      case Wait::Failed:
        return Outcome::Failed;
      default:
        break;  // ready, or in error: the next attempt tells which
    }
  }
}

}  // namespace platform::posix
