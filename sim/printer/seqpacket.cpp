/*
 * Wraps Unix-domain sockets that keep message boundaries: bind a listener to a path, accept
 * connections, and receive or send one whole message per call. Sockets made here are non-blocking,
 * so a call with nothing to do returns at once and a poll loop can drive them.
 */
#include "seqpacket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim::printer {

void UniqueFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::optional<Listener> Listener::Bind(const std::filesystem::path& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its zero byte, so a length equal to the size of sun_path is already
  // too long.
  if (text.size() >= sizeof address.sun_path) {
    error = "socket path too long: " + text;
    return std::nullopt;
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = "socket: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  ::unlink(text.c_str());  // a socket file left by an earlier run
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    error = "cannot listen on " + text + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return Listener(std::move(fd), path);
}

Listener::~Listener() {
  // A moved-from Listener has no valid descriptor, so it leaves the socket file to its new owner.
  if (fd_.valid()) ::unlink(path_.c_str());
}

UniqueFd Listener::Accept() const {
  return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

Received ReceiveMessage(int fd, bool hangUp) {
  // Longest name a host can send is a 1024-byte command widened to UTF-16; anything up
  // to this size arrives whole, longer messages are cut (MSG_TRUNC tells).
  constexpr std::size_t kMax = 16384;
  std::vector<std::uint8_t> buffer(kMax);
  // With MSG_TRUNC, recv returns the real length even when the message does not fit: 20000 bytes
  // give n = 20000, above kMax, and are reported without data.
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
  // MSG_NOSIGNAL turns a vanished peer into a false result instead of a SIGPIPE. A full send
  // buffer gives false too, as MSG_DONTWAIT forbids waiting.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
         static_cast<ssize_t>(bytes.size());
}

}  // namespace sim::printer
