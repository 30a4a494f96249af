// Loopback TCP on POSIX sockets; every socket non-blocking and close-on-exec.
#include "platform/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::net {
namespace {

int Fd(NativeHandle handle) { return static_cast<int>(handle); }

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Turns off Nagle's algorithm, so small messages are not held back. The result is ignored because
// a failure costs only delay.
void NoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Errors that mean the connection has ended; SendSome and ReceiveSome report them as Closed,
// others as Failed.
bool Gone(int error) {
  return error == EPIPE || error == ECONNRESET || error == ECONNABORTED || error == ENOTCONN ||
         error == ETIMEDOUT;
}

}  // namespace

// Ends both directions but keeps the descriptor, so its number cannot be reused while another
// thread still waits on it.
void Socket::Shutdown() {
  if (valid()) ::shutdown(Fd(handle_), SHUT_RDWR);
}

void Socket::Close() {
  if (valid()) ::close(Fd(handle_));
  // Forgetting the handle makes a second Close do nothing.
  handle_ = kNoHandle;
}

// One eventfd serves as both ends: a write makes it readable until a read takes it back.
Waker::Waker() {
  // Non-blocking, so Drain returns at once when no wake is pending.
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd >= 0) read_ = fd;
}

Waker::~Waker() {
  if (read_ != kNoHandle) ::close(Fd(read_));
}

bool Waker::ok() const { return read_ != kNoHandle; }

void Waker::Wake() {
  if (!ok()) return;
  const std::uint64_t one = 1;
  while (::write(Fd(read_), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// One read sets the counter back to zero, so three wakes before it are taken together.
void Waker::Drain() {
  if (!ok()) return;
  std::uint64_t count = 0;
  while (::read(Fd(read_), &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// A poll with no wait looks at the counter without taking the wake.
bool Waker::Woken() const {
  if (!ok()) return false;
  pollfd entry{Fd(read_), POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

Socket Listen(std::uint16_t port, std::string& error) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    error = std::string("socket: ") + std::strerror(errno);
    return {};
  }
  // Lets a restarted program bind its port while old connections still linger in TIME_WAIT.
  const int one = 1;
  ::setsockopt(Fd(socket.native()), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in address = Loopback(port);
  if (::bind(Fd(socket.native()), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0 ||
      ::listen(Fd(socket.native()), 64) != 0) {
    error = "listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return {};
  }
  return socket;
}

// Gives the port the kernel picked when Listen was called with 0; 0 here means failure.
std::uint16_t LocalPort(const Socket& socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (!socket.valid() ||
      ::getsockname(Fd(socket.native()), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// An empty socket means either that no connection is waiting or that accept failed.
Socket Accept(const Socket& listener) {
  if (!listener.valid()) return {};
  for (;;) {
    const int fd = ::accept4(Fd(listener.native()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      NoDelay(fd);
      return Socket(fd);
    }
    if (errno != EINTR) return {};
  }
}

bool SetSendBuffer(const Socket& socket, int bytes) {
  return socket.valid() &&
         ::setsockopt(Fd(socket.native()), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

// Starts a non-blocking connect and waits for its end in Poll. `why` gets Done on success, Closed
// when the port refuses, and otherwise Failed or what Poll returned, such as TimedOut or
// Cancelled.
Socket Connect(std::uint16_t port, std::chrono::milliseconds limit, Io* why, const Waker* cancel) {
  Io ignored;
  Io& outcome = why ? *why : ignored;
  outcome = Io::Failed;
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return {};
  const int fd = Fd(socket.native());
  NoDelay(fd);
  const sockaddr_in address = Loopback(port);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == ECONNREFUSED) {
      outcome = Io::Closed;
      return {};
    }
    if (errno != EINPROGRESS) return {};
    PollEntry entry{socket.native(), false, true};
    outcome = Poll({&entry, 1}, limit, cancel);
    if (outcome != Io::Done) return {};
    // Writable says only that the attempt has ended; SO_ERROR tells whether it succeeded.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      outcome = error == ECONNREFUSED ? Io::Closed : Io::Failed;
      return {};
    }
  }
  outcome = Io::Done;
  return socket;
}

// May take fewer bytes than given: if 300 of 1000 go out, the result is Done with 300 and the
// caller must send the other 700. MSG_NOSIGNAL turns the SIGPIPE of a closed peer into EPIPE.
Some SendSome(const Socket& socket, std::span<const std::uint8_t> bytes) {
  if (!socket.valid()) return {Io::Failed};
  if (bytes.empty()) return {Io::Done};
  for (;;) {
    const ssize_t n = ::send(Fd(socket.native()), bytes.data(), bytes.size(),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return {Io::Done, static_cast<std::size_t>(n)};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Io::WouldBlock};
    return {Gone(errno) ? Io::Closed : Io::Failed};
  }
}

Some ReceiveSome(const Socket& socket, std::span<std::uint8_t> bytes) {
  if (!socket.valid()) return {Io::Failed};
  // Must come before recv, which can return 0 for an empty buffer and would then look like the
  // peer's close.
  if (bytes.empty()) return {Io::Done};
  for (;;) {
    const ssize_t n = ::recv(Fd(socket.native()), bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (n > 0) return {Io::Done, static_cast<std::size_t>(n)};
    if (n == 0) return {Io::Closed};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Io::WouldBlock};
    return {Gone(errno) ? Io::Closed : Io::Failed};
  }
}

// Waits until an entry is ready, the limit passes or `wake` is signalled; a negative limit waits
// without end. The wake is not drained here, so later calls are cancelled too until someone calls
// Drain.
Io Poll(std::span<PollEntry> entries, std::chrono::milliseconds limit, const Waker* wake) {
  using Clock = std::chrono::steady_clock;
  if (wake && !wake->ok()) return Io::Failed;
  std::vector<pollfd> fds;
  fds.reserve(entries.size() + 1);
  for (const PollEntry& e : entries) {
    fds.push_back({Fd(e.handle), static_cast<short>((e.read ? POLLIN : 0) | (e.write ? POLLOUT : 0)), 0});
  }
  // Goes last, so fds[i] still belongs to entries[i].
  if (wake) fds.push_back({Fd(wake->handle()), POLLIN, 0});
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int timeout = -1;
    if (limit.count() >= 0) {
      // Worked out anew after each EINTR, so interruptions do not stretch the limit. Rounding up
      // turns 0.4 ms left into 1; rounding down would give 0 and time out early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
    }
    const int rc = ::poll(fds.data(), fds.size(), timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Io::Failed;
    }
    bool failed = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const short r = fds[i].revents;
      entries[i].readable = (r & POLLIN) != 0;
      entries[i].writable = (r & POLLOUT) != 0;
      entries[i].hangUp = (r & (POLLHUP | POLLERR)) != 0;
      failed = failed || (r & POLLNVAL) != 0;
    }
    // A wake wins over ready entries, though their flags are already filled in.
    if (wake && fds.back().revents != 0) return Io::Cancelled;
    if (failed) return Io::Failed;
    if (rc > 0) return Io::Done;
    return Io::TimedOut;
  }
}

}  // namespace platform::net
