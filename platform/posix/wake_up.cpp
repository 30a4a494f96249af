#include "wake_up.h"

#include <cerrno>
#include <cstdint>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::posix {

WakeUp::WakeUp() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeUp::~WakeUp() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeUp::Signal() {
  // The counter is never read back, so it stays non-zero (readable) from now on.
  const std::uint64_t one = 1;
  ssize_t rc;
  do {
    rc = ::write(fd_, &one, sizeof(one));
  } while (rc < 0 && errno == EINTR);
}

bool WakeUp::Signalled() const {
  pollfd entry{fd_, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

WakeUp::Wait WakeUp::ForReadable(int fd) const {
  for (;;) {
    pollfd entries[2] = {{fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    const int rc = ::poll(entries, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Wait::Failed;
    }
    if (entries[0].revents != 0) return Wait::Woken;
    if (entries[1].revents & POLLNVAL) return Wait::Failed;
    if (entries[1].revents != 0) return Wait::Ready;
  }
}

bool WakeUp::ReadWhenReady(int fd, const std::function<Attempt()>& attempt) const {
  for (;;) {
    if (Signalled() || ForReadable(fd) != Wait::Ready) return false;
    const Attempt outcome = attempt();
    if (outcome != Attempt::Again) return outcome == Attempt::Done;
  }
}

}  // namespace platform::posix
