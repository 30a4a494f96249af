#include "ch375/ch375_endpoint.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace sim::ch375 {
namespace {

// poll() on `fds`: first without blocking for up to `spin`, then blocking.
int PollSpinningFirst(std::vector<pollfd>& fds, std::chrono::microseconds spin) {
  if (spin.count() > 0) {
    const auto end = std::chrono::steady_clock::now() + spin;
    do {
      if (const int ready = ::poll(fds.data(), fds.size(), 0); ready != 0) return ready;
      // The host woken by the answer just sent may be queued on this very core.
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < end);
  }
  return ::poll(fds.data(), fds.size(), -1);
}

}  // namespace

Ch375Endpoint::Ch375Endpoint(std::filesystem::path path, Handler handler,
                             std::chrono::microseconds spin)
    : path_(std::move(path)), handler_(std::move(handler)), spin_(spin) {}

Ch375Endpoint::~Ch375Endpoint() { Close(); }

bool Ch375Endpoint::Open(std::string& error) {
  if (IsOpen()) return true;
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  listener_ = bus::Listener::Bind(path_, SOCK_SEQPACKET, error);
  if (!listener_) return false;
  stop_ = false;
  wake_.Drain();
  thread_ = std::thread([this] { Run(); });
  return true;
}

void Ch375Endpoint::Close() {
  if (!IsOpen()) return;
  stop_ = true;
  wake_.Wake();
  thread_.join();
  listener_.reset();
}

void Ch375Endpoint::Run() {
  std::vector<bus::Fd> clients;
  while (!stop_) {
    std::vector<pollfd> fds{{wake_.ReadFd(), POLLIN, 0}, {listener_->fd(), POLLIN, 0}};
    for (const bus::Fd& client : clients) fds.push_back({client.get(), POLLIN, 0});
    if (PollSpinningFirst(fds, spin_) < 0 && errno != EINTR) break;
    if (fds[0].revents) wake_.Drain();
    // Only the clients polled this round; one accepted below waits for the next.
    const std::size_t polled = fds.size() - 2;
    std::vector<bool> gone(clients.size(), false);
    for (std::size_t i = 0; i < polled; ++i) {
      const short revents = fds[2 + i].revents;
      if (revents & POLLIN) {
        const bool hangUp = (revents & (POLLHUP | POLLERR)) != 0;
        bus::Received in = bus::ReceiveMessage(clients[i].get(), hangUp);
        if (in.kind == bus::Received::kClosed) {
          gone[i] = true;
        } else if (in.kind == bus::Received::kMessage) {
          if (const auto answer = handler_(in.bytes)) bus::SendMessage(clients[i].get(), *answer);
        }
      } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        gone[i] = true;
      }
    }
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (gone[i]) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (fds[1].revents & POLLIN) {
      bus::Fd client = listener_->Accept();
      if (client.valid()) clients.push_back(std::move(client));
    }
    connections_ = clients.size();
  }
  connections_ = 0;
}

}  // namespace sim::ch375
