#include "printer_station.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bus_layout.h"
#include "station_impl.h"

namespace sim::printer {
namespace {

struct DefaultQueue {
  const char* name;
  const char* type;
};
constexpr DefaultQueue kDefaultQueues[] = {
    {"Card Printer A", "A3"},
    {"Card Printer B", "B4"},
    {"Card Printer C", "C1"},
};

// What one poll entry stands for.
struct Target {
  int slot = -1;  // -1: the wake-up descriptor
  Channel channel = Channel::Port;
  bool listener = false;
  int fd = -1;
};

}  // namespace

std::string PrinterStation::Impl::AddQueue(const std::string& name, const std::string& type) {
  const PrinterModel* model = FindModel(type);
  if (!model) return "unknown printer type " + type;
  if (FindQueue(name)) return "queue exists: " + name;
  // Two names differing in case only would share one registry key.
  for (const auto& q : queues) {
    if (layout::KeyComponent(q->name()) == layout::KeyComponent(name)) {
      return "queue name clashes with " + q->name();
    }
  }
  std::string error;
  auto queue = PrinterQueue::Create(bus, name, *model, nextSlot, error);
  if (!queue) return error;
  ++nextSlot;
  queues.push_back(std::move(queue));
  Wake();
  return {};
}

PrinterQueue* PrinterStation::Impl::FindQueue(std::string_view name) {
  const auto it = std::find_if(queues.begin(), queues.end(),
                               [&](const auto& q) { return q->name() == name; });
  return it == queues.end() ? nullptr : it->get();
}

void PrinterStation::Impl::Wake() {
  if (!wake.valid()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake.get(), &one, sizeof one);
}

void PrinterStation::Impl::Serve() {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Target> targets;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      fds.push_back({wake.get(), POLLIN, 0});
      targets.push_back({});
      for (const auto& q : queues) {
        for (const auto& e : q->endpoints()) {
          fds.push_back({e.listener.fd(), POLLIN, 0});
          targets.push_back({q->slot(), e.channel, true, e.listener.fd()});
        }
        for (const auto& c : q->connections()) {
          fds.push_back({c.fd.get(), POLLIN | POLLRDHUP, 0});
          targets.push_back({q->slot(), c.channel, false, c.fd.get()});
        }
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;

    std::lock_guard lock(mutex);
    if (stopping) return;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const Target& t = targets[i];
      if (t.slot < 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake.get(), &count, sizeof count);
        continue;
      }
      // The queue may have gone (or an fd been reused) since the poll set was built;
      // every socket is non-blocking, so a stale entry costs nothing.
      const auto it = std::find_if(queues.begin(), queues.end(),
                                   [&](const auto& q) { return q->slot() == t.slot; });
      if (it == queues.end()) continue;
      PrinterQueue& q = **it;
      if (t.listener) {
        const auto e = std::find_if(q.endpoints().begin(), q.endpoints().end(),
                                    [&](const auto& ep) { return ep.listener.fd() == t.fd; });
        if (e == q.endpoints().end()) continue;
        for (bus::Fd fd = e->listener.Accept(); fd.valid(); fd = e->listener.Accept()) {
          q.connections().push_back({std::move(fd), t.channel});
        }
        continue;
      }
      const auto c = std::find_if(q.connections().begin(), q.connections().end(),
                                  [&](const auto& conn) { return conn.fd.get() == t.fd; });
      if (c == q.connections().end()) continue;
      const bool hangUp = (fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
      bus::Received r = bus::ReceiveMessage(t.fd, hangUp);
      std::optional<std::vector<std::uint8_t>> answer;
      switch (r.kind) {
        case bus::Received::kMessage: answer = q.Handle(c->channel, r.bytes); break;
        case bus::Received::kTooLong: answer = q.HandleTooLong(c->channel); break;
        case bus::Received::kNothing: break;
        case bus::Received::kClosed: q.CloseConnection(t.fd); break;
      }
      if (answer) bus::SendMessage(t.fd, *answer);
    }
  }
}

PrinterStation::PrinterStation(std::filesystem::path busDir)
    : impl_(std::make_unique<Impl>(std::move(busDir))) {}

PrinterStation::~PrinterStation() { Stop(); }

bool PrinterStation::Start(std::string& error) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->running) {
    error = "printers already started";
    return false;
  }
  std::error_code ec;
  for (const auto& dir : {impl_->bus / "printers", layout::RegistryPrintersKey(impl_->bus),
                          layout::UsbDir(impl_->bus)}) {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      error = "cannot create " + dir.string() + ": " + ec.message();
      return false;
    }
  }
  impl_->wake = bus::Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!impl_->wake.valid()) {
    error = "eventfd: " + std::string(std::strerror(errno));
    return false;
  }
  for (const auto& q : kDefaultQueues) {
    if (const std::string problem = impl_->AddQueue(q.name, q.type); !problem.empty()) {
      impl_->queues.clear();
      impl_->wake.Reset();
      error = problem;
      return false;
    }
  }
  impl_->stopping = false;
  impl_->running = true;
  impl_->loop = std::thread([impl = impl_.get()] { impl->Serve(); });
  return true;
}

void PrinterStation::Stop() {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->running) return;
    impl_->stopping = true;
    impl_->Wake();
  }
  impl_->loop.join();
  std::lock_guard lock(impl_->mutex);
  impl_->queues.clear();  // closes connections, removes sockets and files
  impl_->wake.Reset();
  impl_->running = false;
}

std::string PrinterStation::Control(const std::vector<std::string>& words) {
  std::lock_guard lock(impl_->mutex);
  return impl_->Control(words);
}

}  // namespace sim::printer
