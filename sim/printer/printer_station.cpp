/*
 * Runs the set of simulated printer queues and the thread that serves their sockets. Start makes
 * the default queues and launches Serve, which rebuilds its list of endpoints each round, waits
 * for traffic and passes messages to the queue named by the connection's tag. The mutex guards the
 * queues and the running and stopping flags; Serve lets go of it while waiting, so Control can run
 * meanwhile. Adding a queue or stopping must wake the loop, or it would go on waiting on the old
 * list.
 */
#include "printer_station.h"

#include <algorithm>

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

// A connection's tag: its queue's slot and the channel it came by.
constexpr int kChannels = 3;
// Packs both into one int, which works while kChannels equals the number of Channel values: slot 2
// with Status (2) gives 8, and 8 / 3 = 2 and 8 % 3 = 2 give them back.
int Tag(int slot, Channel channel) { return slot * kChannels + static_cast<int>(channel); }
int SlotOf(int tag) { return tag / kChannels; }
Channel ChannelOf(int tag) { return static_cast<Channel>(tag % kChannels); }

}  // namespace

// Takes no lock itself; Start calls it with the mutex held. An empty text means success, anything
// else is the reason for the failure.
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
  auto queue = PrinterQueue::Create(bus, forms, name, *model, nextSlot, error);
  if (!queue) return error;
  // Moves on after success, so the next queue gets a slot of its own and connections tagged with
  // an earlier slot cannot be taken for its own.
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

void PrinterStation::Impl::Wake() { wake.Wake(); }

void PrinterStation::Impl::Serve() {
  std::vector<bus::Peer> peers;
  for (;;) {
    // The endpoints as they are now; a queue removed meanwhile took its files away at
    // once, and its listeners and connections go after this round.
    std::vector<std::shared_ptr<bus::Endpoint>> held;
    // These entries carry bare pointers, so held keeps the endpoints alive through the round even
    // if their queue is destroyed meanwhile.
    std::vector<bus::ServedEndpoint> served;
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      std::erase_if(peers, [&](const bus::Peer& peer) {
        return std::none_of(queues.begin(), queues.end(),
                            [&](const auto& q) { return q->slot() == SlotOf(peer.tag); });
      });
      for (const auto& q : queues) {
        for (const auto& e : q->endpoints()) {
          held.push_back(e.endpoint);
          served.push_back({e.endpoint.get(), Tag(q->slot(), e.channel)});
        }
      }
    }
    const bool ok = bus::ServeRound(served, peers, wake, bus::net::kForever,
                                    [&](std::size_t i, bus::Incoming& in) {
      // The queues may have changed while the loop waited, so the lock is taken again for each
      // message and the queue is looked up by slot.
      std::lock_guard lock(mutex);
      const int slot = SlotOf(peers[i].tag);
      const auto it = std::find_if(queues.begin(), queues.end(),
                                   [&](const auto& q) { return q->slot() == slot; });
      if (it == queues.end()) return;  // unplugged a moment ago
      const Channel channel = ChannelOf(peers[i].tag);
      const auto answer = in.kind == bus::Incoming::kTooLong ? (*it)->HandleTooLong(channel)
                                                             : (*it)->Handle(channel, in.bytes);
      if (answer) peers[i].connection->Send(*answer);
    });
    if (!ok) return;
  }
}

PrinterStation::PrinterStation(std::filesystem::path busDir, bus::Forms forms)
    : impl_(std::make_unique<Impl>(std::move(busDir), forms)) {}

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
  if (!impl_->wake.ok()) {
    error = "no wake-up for the printers' loop";
    return false;
  }
  impl_->wake.Drain();
  for (const auto& q : kDefaultQueues) {
    if (const std::string problem = impl_->AddQueue(q.name, q.type); !problem.empty()) {
      // Destroys the queues already made, which also removes their files, so a failed Start leaves
      // none behind.
      impl_->queues.clear();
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
  // The join must happen without the mutex, because Serve takes it to see stopping and would
  // otherwise never end. If Serve has already ended after a failed round, running is still true
  // and the thread is still joined here.
  impl_->loop.join();
  std::lock_guard lock(impl_->mutex);
  impl_->queues.clear();  // removes sockets and files; the loop closed the connections
  impl_->running = false;
}

std::string PrinterStation::Control(const std::vector<std::string>& words) {
  std::lock_guard lock(impl_->mutex);
  return impl_->Control(words);
}

}  // namespace sim::printer
