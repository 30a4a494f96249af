#include "unix_channel_posix.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "wake_up.h"

namespace platform::vbus {
namespace {

using posix::WakeUp;

bool PeerGone(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

class UnixChannel final : public Channel {
 public:
  explicit UnixChannel(int fd) : fd_(fd) {}
  ~UnixChannel() override { ::close(fd_); }
  UnixChannel(const UnixChannel&) = delete;
  UnixChannel& operator=(const UnixChannel&) = delete;

  bool ok() const { return wake_.ok(); }

  // A device that stops reading fills its connection's queue: the send then waits for
  // room, at most `limit`.
  Io Send(const std::uint8_t* data, std::size_t length, std::chrono::milliseconds limit) override {
    bool gone = false;
    const WakeUp::Outcome outcome = wake_.WriteWhenReady(fd_, limit, [&] {
      ssize_t sent;
      do {
        sent = ::send(fd_, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
      } while (sent < 0 && errno == EINTR);
      if (sent >= 0) return static_cast<std::size_t>(sent) == length ? WakeUp::Attempt::Done
                                                                    : WakeUp::Attempt::Failed;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return WakeUp::Attempt::Again;
      gone = PeerGone(errno);
      return WakeUp::Attempt::Failed;
    });
    switch (outcome) {
      case WakeUp::Outcome::Done:
        return Io::Done;
      case WakeUp::Outcome::TimedOut:
        return Io::TimedOut;
      case WakeUp::Outcome::Cancelled:
        return Io::Cancelled;
      case WakeUp::Outcome::Failed:
        break;
    }
    return gone ? Io::Closed : Io::Failed;
  }

  Io Receive(std::vector<std::uint8_t>& message, int timeoutMs) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      // A cancel wins over a waiting message, and so does an interrupt.
      if (wake_.Signalled()) return Io::Cancelled;
      if (wake_.TakePendingInterrupt()) return Io::Interrupted;
      const Io now = ReceiveNow(message);
      if (now != Io::TimedOut) return now;
      int wait = -1;
      if (timeoutMs >= 0) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Io::TimedOut;
        wait = static_cast<int>(left);
      }
      switch (wake_.For(fd_, POLLIN, wait)) {
        case WakeUp::Wait::Ready:
          break;  // readable, hung up or in error: the next receive tells which
        case WakeUp::Wait::Woken:
          return Io::Cancelled;
        case WakeUp::Wait::Interrupted:
          return Io::Interrupted;
        case WakeUp::Wait::TimedOut:
          return Io::TimedOut;
        case WakeUp::Wait::Failed:
          return Io::Failed;
      }
    }
  }

  void DropReadable() override {
    std::vector<std::uint8_t> ignored;
    while (ReceiveNow(ignored) == Io::Done) {
    }
  }

  void Cancel() override { wake_.Signal(); }
  void Interrupt() override { wake_.Interrupt(); }

 private:
  // One whole message already waiting; TimedOut when none is.
  Io ReceiveNow(std::vector<std::uint8_t>& message) {
    // Learn the size of the next message without taking it, so no message is ever cut.
    std::uint8_t probe = 0;
    ssize_t size;
    do {
      size = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    } while (size < 0 && errno == EINTR);
    if (size < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::TimedOut;
      return PeerGone(errno) ? Io::Closed : Io::Failed;
    }
    if (size == 0) {
      // Zero is either an empty message or the end of the connection; a peer that has
      // hung up reports it in poll, a queued empty message does not.
      pollfd entry{fd_, POLLIN | POLLRDHUP, 0};
      if (::poll(&entry, 1, 0) < 0 || (entry.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
        return Io::Closed;
    }
    message.resize(static_cast<std::size_t>(size));
    ssize_t got;
    do {
      got = ::recv(fd_, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::TimedOut;  // another reader took it
      return PeerGone(errno) ? Io::Closed : Io::Failed;
    }
    if (static_cast<std::size_t>(got) != message.size()) return Io::Failed;
    return Io::Done;
  }

  int fd_;
  WakeUp wake_;
};

}  // namespace

std::unique_ptr<Channel> ConnectUnix(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Paths are used as they stand; one that does not fit is refused, never cut short.
  if (path.empty() || path.size() >= sizeof(address.sun_path) ||
      path.find('\0') != std::string::npos)
    return nullptr;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return nullptr;
  }
  auto channel = std::make_unique<UnixChannel>(fd);
  if (!channel->ok()) return nullptr;
  return channel;
}

}  // namespace platform::vbus
