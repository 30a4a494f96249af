#include "bus/control_client.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

namespace sim::bus {

std::optional<ControlClient> ControlClient::Connect(const std::filesystem::path& path,
                                                    std::string& error) {
  sockaddr_un address;
  const std::string text = path.string();
  if (!SocketAddress(text, address)) {
    error = "path too long: " + text;
    return std::nullopt;
  }
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot connect to " + text + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return ControlClient(std::move(fd));
}

std::optional<std::string> ControlClient::Ask(const std::string& line) {
  if (!SendText(fd_.get(), line + "\n")) return std::nullopt;
  std::size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    char buffer[1024];
    const auto n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  std::string answer = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return answer;
}

}  // namespace sim::bus
