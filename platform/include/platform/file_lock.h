// A lock that every process shares through one file: the turn of whoever speaks to the
// device the file stands for. Each open of the file is its own holder, so two opens in one
// process exclude each other as two processes do; a holder that dies frees it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform {

enum class LockOutcome {
  Taken,      // held until Unlock()
  Inherited,  // held, but the last holder ended without freeing it: it died in the middle
              // of its turn, and the device may still answer what it asked last
  Busy,       // someone else held it for the whole wait
  Failed,     // the lock could not be tried at all
};

class FileLock {
 public:
  virtual ~FileLock() = default;

  // Waits at most `limit` for the lock. Waiters take turns: one that comes back for the
  // lock while another waits lets that one in first.
  virtual LockOutcome Lock(std::chrono::milliseconds limit) = 0;
  // Frees a lock that Lock() took.
  virtual void Unlock() = 0;
};

// Opens the lock file at `path`, creating it and its folder when they are missing. Null
// when it can be neither opened nor created.
std::unique_ptr<FileLock> OpenFileLock(const std::string& path);

// The bytes of the lock file that hold the lock and mark a waiter: every platform's
// implementation takes exclusive byte-range locks on them, so that holders on different
// platforms sharing one file (a Windows program under Wine beside a Linux one) exclude
// each other. The holder keeps kHeldMark in the file's first byte for its turn and
// kFreeMark after it, so the next holder sees when one died holding the lock.
constexpr unsigned kLockByte = 0;
constexpr unsigned kWaitByte = 1;
constexpr char kHeldMark = '1';
constexpr char kFreeMark = '0';

}  // namespace platform
