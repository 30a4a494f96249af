#include "bus/hid_endpoint.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace sim::bus {

namespace {

// Bytes sent on a connection that its peer has not read yet.
int Unread(int fd) {
  int bytes = 0;
  return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

}  // namespace

// The peer has read something when less waits than was left after the last send, or
// when a send did not make more wait.
bool HidEndpoint::Client::Reads() {
  if (!reads) reads = Unread(fd.get()) < unreadAfterSend;
  return reads;
}

void HidEndpoint::Client::Sent() {
  const int before = unreadAfterSend;
  unreadAfterSend = Unread(fd.get());
  if (unreadAfterSend <= before) reads = true;
}

HidEndpoint::HidEndpoint(std::filesystem::path path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {}

HidEndpoint::~HidEndpoint() { Close(); }

bool HidEndpoint::Open(std::string& error) {
  if (IsOpen()) return true;
  listener_ = Listener::Bind(path_, SOCK_SEQPACKET, error);
  if (!listener_) return false;
  stop_ = false;
  wake_.Drain();
  {
    std::lock_guard lock(mutex_);
    accepting_ = true;
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void HidEndpoint::Close() {
  if (!IsOpen()) return;
  {
    std::lock_guard lock(mutex_);
    accepting_ = false;
  }
  stop_ = true;
  wake_.Wake();
  thread_.join();
  listener_.reset();
  std::lock_guard lock(mutex_);
  accepting_ = false;
  queue_.clear();
}

void HidEndpoint::Send(const reader::Report& report, std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    if (!accepting_) return;
    Schedule(report, delay);
  }
  wake_.Wake();
}

void HidEndpoint::Schedule(const reader::Report& report, std::chrono::milliseconds delay,
                           int lastFd) {
  Clock::time_point due = Clock::now() + delay;
  if (!queue_.empty()) due = std::max(due, queue_.back().due);
  queue_.push_back({due, report, lastFd});
}

void HidEndpoint::SendDue(std::vector<Client>& clients) {
  std::deque<Scheduled> due;
  {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    while (!queue_.empty() && queue_.front().due <= now) {
      due.push_back(queue_.front());
      queue_.pop_front();
    }
  }
  for (const Scheduled& item : due) {
    const reader::Report& report = item.report;
    // A HID driver fills every handle's queue before it wakes any reader. Here the
    // connections get the report one after another, so the one that asked for it gets
    // it last: no other connection of the same program is still without it once that
    // program has seen its answer.
    std::vector<Client*> order;
    for (Client& client : clients) {
      if (client.fd.get() != item.lastFd) order.push_back(&client);
    }
    for (Client& client : clients) {
      if (client.fd.get() == item.lastFd) order.push_back(&client);
    }
    for (Client* each : order) {
      Client& client = *each;
      const bool reads = client.Reads();
      if (SendMessage(client.fd.get(), report)) {
        client.Sent();
      } else if (reads) {
        // A full queue (or a peer on its way out): the report is lost for it. A
        // connection that never reads (a write handle) loses every report once full,
        // and that loses nothing anybody waits for.
        ++lost_;
      }
    }
  }
}

void HidEndpoint::Run() {
  std::vector<Client> clients;
  while (!stop_) {
    std::vector<pollfd> fds{{wake_.ReadFd(), POLLIN, 0}, {listener_->fd(), POLLIN, 0}};
    for (const Client& client : clients) fds.push_back({client.fd.get(), POLLIN, 0});
    int timeout = -1;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(queue_.front().due -
                                                                        Clock::now());
        timeout = static_cast<int>(std::max<long long>(0, wait.count()));
      }
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents) wake_.Drain();
    if (fds[1].revents & POLLIN) {
      Fd client = listener_->Accept();
      if (client.valid()) clients.push_back(Client{std::move(client)});
    }
    // Only the clients polled this round; one accepted above waits for the next.
    const std::size_t polled = fds.size() - 2;
    std::vector<bool> gone(clients.size(), false);
    for (std::size_t i = 0; i < polled; ++i) {
      const short revents = fds[2 + i].revents;
      if (revents & POLLIN) {
        reader::Report report{};
        const auto n = ::recv(clients[i].fd.get(), report.data(), report.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          gone[i] = true;
        } else if (n == static_cast<ssize_t>(report.size())) {
          const auto answers = handler_(report);
          // A library opens its read handle right before its write handle: the
          // connection accepted before this one is where it reads the answer.
          const int asker = i > 0 ? clients[i - 1].fd.get() : -1;
          std::lock_guard lock(mutex_);
          for (const auto& out : answers) Schedule(out.report, out.delay, asker);
        }  // a message of another size is no report: ignored
      } else if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        gone[i] = true;
      }
    }
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (gone[i]) clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
    connections_ = clients.size();
    SendDue(clients);
  }
  connections_ = 0;
}

}  // namespace sim::bus
