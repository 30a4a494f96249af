#include "vbus.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::vbus {

const std::optional<std::string>& BusRoot() {
  static const std::optional<std::string> root = []() -> std::optional<std::string> {
    const char* value = std::getenv("CARDSTATION_VBUS");
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
  }();
  return root;
}

bool UsableEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::vector<std::string> SocketEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    // Links are not followed: a device is the socket file itself.
    struct stat info {};
    if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode))
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());  // std::string compares as unsigned bytes
  return names;
}

Connection::~Connection() { Close(); }

Connection::Connection(Connection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Connection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Connection::Connect(const std::string& path) {
  Close();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Paths are used as they stand; one that does not fit is refused, never cut short.
  if (path.empty() || path.size() >= sizeof(address.sun_path) ||
      path.find('\0') != std::string::npos) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return false;
  }
  fd_ = fd;
  return true;
}

bool Connection::Send(const void* data, std::size_t length) { return SendFlags(data, length, 0); }

bool Connection::SendNow(const void* data, std::size_t length) {
  return SendFlags(data, length, MSG_DONTWAIT);
}

bool Connection::SendFlags(const void* data, std::size_t length, int flags) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  ssize_t sent;
  do {
    sent = ::send(fd_, data, length, MSG_NOSIGNAL | flags);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return false;
  if (static_cast<std::size_t>(sent) != length) {
    errno = EMSGSIZE;
    return false;
  }
  return true;
}

bool Connection::WaitReadable(int timeoutMs) const {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = timeoutMs;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
    pollfd entry{fd_, POLLIN, 0};
    const int rc = ::poll(&entry, 1, wait);
    if (rc > 0) return true;  // readable, hung up or in error: the receive tells which
    if (rc == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

std::optional<std::vector<std::uint8_t>> Connection::Receive(int timeoutMs) {
  if (fd_ < 0) {
    errno = EBADF;
    return std::nullopt;
  }
  if (!WaitReadable(timeoutMs)) return std::nullopt;
  return ReceiveNow();
}

std::optional<std::vector<std::uint8_t>> Connection::ReceiveNow() {
  if (fd_ < 0) {
    errno = EBADF;
    return std::nullopt;
  }
  // Learn the size of the next message without taking it, so no message is ever cut.
  std::uint8_t probe = 0;
  ssize_t size;
  do {
    size = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  } while (size < 0 && errno == EINTR);
  if (size < 0) return std::nullopt;
  if (size == 0) {
    // Zero is either an empty message or the end of the connection; a peer that has
    // hung up reports it in poll, a queued empty message does not.
    pollfd entry{fd_, POLLIN | POLLRDHUP, 0};
    if (::poll(&entry, 1, 0) < 0 || (entry.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
      errno = ECONNRESET;
      return std::nullopt;
    }
  }
  std::vector<std::uint8_t> message(static_cast<std::size_t>(size));
  ssize_t got;
  do {
    got = ::recv(fd_, message.data(), message.size(), MSG_TRUNC | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  if (static_cast<std::size_t>(got) != message.size()) {
    errno = EMSGSIZE;  // another reader took the message we measured
    return std::nullopt;
  }
  return message;
}

}  // namespace platform::vbus
