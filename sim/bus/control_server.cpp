#include "bus/control_server.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace sim::bus {

namespace {

constexpr std::size_t kMaxLine = 8192;

struct Client {
  Fd fd;
  std::string pending;
};

}  // namespace

ControlServer::ControlServer(std::filesystem::path path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(std::string& error) {
  listener_ = Listener::Bind(path_, SOCK_STREAM, error);
  if (!listener_) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ControlServer::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  wake_.Wake();
  thread_.join();
  listener_.reset();
}

void ControlServer::Run() {
  std::vector<Client> clients;
  while (!stop_) {
    std::vector<pollfd> fds{{wake_.ReadFd(), POLLIN, 0}, {listener_->fd(), POLLIN, 0}};
    for (const Client& client : clients) fds.push_back({client.fd.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) wake_.Drain();
    if (stop_) break;
    if (fds[1].revents & POLLIN) {
      Fd fd = listener_->Accept();
      if (fd.valid()) clients.push_back({std::move(fd), {}});
    }
    // Only the clients polled this round; one accepted above waits for the next.
    const std::size_t polled = fds.size() - 2;
    std::vector<bool> gone(clients.size(), false);
    for (std::size_t i = 0; i < polled; ++i) {
      if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[1024];
      const auto n = ::recv(clients[i].fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) {
        gone[i] = n == 0 || (errno != EAGAIN && errno != EINTR);
        continue;
      }
      std::string& pending = clients[i].pending;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!SendText(clients[i].fd.get(), handler_(line) + "\n")) gone[i] = true;
      }
      if (pending.size() > kMaxLine) {
        SendText(clients[i].fd.get(), "error line too long\n");
        gone[i] = true;
      }
    }
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (gone[i]) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

}  // namespace sim::bus
