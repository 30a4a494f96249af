/*
 * Wraps Linux Unix-domain sockets and a wake pipe in owners that close what they hold. A listener
 * comes from Bind, which checks the path, clears away a dead socket file and only then binds;
 * Accept hands out connections as owned descriptors. Message traffic never waits for the peer's
 * queue, while SendText is written for a blocking stream. Failures come back as return values,
 * except in the wake pipe's constructor, which throws.
 */
#include "bus/unix_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim::bus {

void Fd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 characters is the
  // longest path accepted.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::optional<Listener> Listener::Bind(const std::filesystem::path& path, int type,
                                       std::string& error) {
  sockaddr_un address;
  const std::string text = path.string();
  if (!SocketAddress(text, address)) {
    error = "socket path too long: " + text;
    return std::nullopt;
  }
  Fd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = std::string("socket: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::error_code ec;
  // A successful connect is the sign of a live owner; otherwise the file is taken as stale and
  // removed, since bind fails with EADDRINUSE on a path that exists.
  if (std::filesystem::is_socket(path, ec)) {
    // Blocking, so that a live listener with a full backlog still counts as live.
    Fd probe(::socket(AF_UNIX, (type & ~SOCK_NONBLOCK) | SOCK_CLOEXEC, 0));
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      error = text + " is in use by a running simulator";
      return std::nullopt;
    }
    std::filesystem::remove(path, ec);
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    error = "bind " + text + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // accept4 takes its flags from the call, not from the listening socket, so the non-blocking
  // choice is carried along here.
  return Listener(std::move(fd), path, SOCK_CLOEXEC | (type & SOCK_NONBLOCK));
}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    Remove();
    fd_ = std::move(other.fd_);
    path_ = std::move(other.path_);
    acceptFlags_ = other.acceptFlags_;
  }
  return *this;
}

void Listener::Remove() {
  // Without this test, destroying a moved-from listener could delete the socket file its new owner
  // is still serving.
  if (!fd_.valid()) return;  // moved from
  fd_.Reset();
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

Fd Listener::Accept() const {
  return Fd(::accept4(fd_.get(), nullptr, nullptr, acceptFlags_));
}

Received ReceiveMessage(int fd, bool hangUp) {
  // Longest name a host can send is a 1024-byte command widened to UTF-16; anything up
  // to this size arrives whole, longer messages are cut (MSG_TRUNC tells).
  constexpr std::size_t kMax = 16384;
  std::vector<std::uint8_t> buffer(kMax);
  // With MSG_TRUNC recv returns the message's real length even when it exceeds the buffer, so n
  // can be 20000 here and is reported as kTooLong.
  const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Received::kNothing, {}};
    return {Received::kClosed, {}};
  }
  if (n == 0 && hangUp) return {Received::kClosed, {}};
  if (static_cast<std::size_t>(n) > kMax) return {Received::kTooLong, {}};
  buffer.resize(static_cast<std::size_t>(n));
  return {Received::kMessage, std::move(buffer)};
}

bool SendMessage(int fd, std::span<const std::uint8_t> bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
         static_cast<ssize_t>(bytes.size());
}

WakePipe::WakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  read_ = Fd(fds[0]);
  write_ = Fd(fds[1]);
}

void WakePipe::Wake() {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(write_.get(), &byte, 1);  // full pipe: already awake
}

// Both ends are non-blocking, so the read that finds the pipe empty fails and ends the loop;
// several wakes collapse into one.
void WakePipe::Drain() {
  char buffer[64];
  while (::read(read_.get(), buffer, sizeof buffer) > 0) {
  }
}

bool SendText(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace sim::bus
