#include "fd_lock.h"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::posix {
namespace {

// A waiter looks again this often; the lock changes hands within about that much.
constexpr std::chrono::microseconds kPollInterval{200};

bool SetRecordLock(int fd, short type, unsigned byte) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLK, &range);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether another holder has marked the wait byte (its own marks are not seen).
bool OthersWaiting(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = kWaitByte;
  range.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

enum class Try { Taken, Busy, Failed };

// The first byte of the file: kHeldMark from a holder that never freed the lock.
bool HeldMarkLeft(int fd) {
  char mark = 0;
  return ::pread(fd, &mark, 1, 0) == 1 && mark == kHeldMark;
}

void SetMark(int fd, char mark) {
  // A file that cannot be written (a device node) tells nothing of its holders.
  [[maybe_unused]] const ssize_t written = ::pwrite(fd, &mark, 1, 0);
}

Try TryTake(int fd) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return errno == EWOULDBLOCK ? Try::Busy : Try::Failed;
  if (SetRecordLock(fd, F_WRLCK, kLockByte)) return Try::Taken;
  const bool busy = errno == EAGAIN || errno == EACCES;
  ::flock(fd, LOCK_UN);
  return busy ? Try::Busy : Try::Failed;
}

}  // namespace

LockOutcome LockDescriptor(int fd, std::chrono::milliseconds limit, bool marks) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool inLine = false;  // marked (or tried to mark) the wait byte
  bool marked = false;
  const auto done = [&](LockOutcome outcome) {
    if (marked) SetRecordLock(fd, F_UNLCK, kWaitByte);
    return outcome;
  };
  for (;;) {
    if (inLine || !OthersWaiting(fd)) {
      const Try attempt = TryTake(fd);
      if (attempt == Try::Taken) {
        const bool inherited = marks && HeldMarkLeft(fd);
        if (marks) SetMark(fd, kHeldMark);
        return done(inherited ? LockOutcome::Inherited : LockOutcome::Taken);
      }
      if (attempt == Try::Failed) return done(LockOutcome::Failed);
    }
    // One mark at a time: a waiter that finds the byte marked waits in line too, and
    // marks it as soon as it is free, so that the holder lets it in next.
    if (!marked) marked = SetRecordLock(fd, F_WRLCK, kWaitByte);
    inLine = true;
    if (std::chrono::steady_clock::now() >= deadline) return done(LockOutcome::Busy);
    std::this_thread::sleep_for(kPollInterval);
  }
}

void UnlockDescriptor(int fd, bool marks) {
  if (marks) SetMark(fd, kFreeMark);
  SetRecordLock(fd, F_UNLCK, kLockByte);
  ::flock(fd, LOCK_UN);
}

}  // namespace platform::posix
