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

Fd Listen(const std::filesystem::path& path, int type, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) {
    error = "socket path too long: " + text;
    return Fd();
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  Fd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    error = std::string("socket: ") + std::strerror(errno);
    return Fd();
  }
  std::error_code ec;
  if (std::filesystem::is_socket(path, ec)) {
    Fd probe(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      error = text + " is in use by a running simulator";
      return Fd();
    }
    std::filesystem::remove(path, ec);
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 16) != 0) {
    error = "bind " + text + ": " + std::strerror(errno);
    return Fd();
  }
  return fd;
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

void WakePipe::Drain() {
  char buffer[64];
  while (::read(read_.get(), buffer, sizeof buffer) > 0) {
  }
}

}  // namespace sim::bus
