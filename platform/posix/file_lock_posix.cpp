/*
 * Opens a lock file, creating it when absent, and wraps its descriptor in an object whose Lock and
 * Unlock hand it to LockDescriptor and UnlockDescriptor with marks on. That object owns the
 * descriptor and closes it when destroyed.
 */
#include "platform/file_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_lock.h"

namespace platform {
namespace {

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

  LockOutcome Lock(std::chrono::milliseconds limit) override {
    return posix::LockDescriptor(fd_, limit, true);
  }
  void Unlock() override { posix::UnlockDescriptor(fd_, true); }

 private:
  int fd_;
};

int OpenOrCreate(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::unique_ptr<FileLock> OpenFileLock(const std::string& path) {
  int fd = OpenOrCreate(path);
  // The last folder alone is made: for /a/b/lock that is /a/b, and if /a is missing too, the
  // second open fails and the result is null.
  if (fd < 0 && errno == ENOENT) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash != 0) {
      // Another process may create the folder at the same time: EEXIST is success.
      ::mkdir(path.substr(0, slash).c_str(), 0777);
      fd = OpenOrCreate(path);
    }
  }
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFileLock>(fd);
}

}  // namespace platform
