#include "bus/hid_endpoint.h"

#include <algorithm>

namespace sim::bus {

HidEndpoint::HidEndpoint(std::filesystem::path path, Forms forms, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)), forms_(forms) {}

HidEndpoint::~HidEndpoint() { Close(); }

bool HidEndpoint::Open(std::string& error) {
  if (IsOpen()) return true;
  endpoint_ = Endpoint::Open(path_, forms_, Framing::kMessages, error);
  if (!endpoint_) return false;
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
  endpoint_.reset();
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
                           const Connection* last) {
  Clock::time_point due = Clock::now() + delay;
  if (!queue_.empty()) due = std::max(due, queue_.back().due);
  queue_.push_back({due, report, last});
}

void HidEndpoint::SendDue(std::vector<Peer>& peers) {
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
    // A HID driver fills every handle's queue before it wakes any reader. Here the
    // connections get the report one after another, so the one that asked for it gets
    // it last: no other connection of the same program is still without it once that
    // program has seen its answer.
    std::vector<Connection*> order;
    for (Peer& peer : peers) {
      if (peer.connection.get() != item.last) order.push_back(peer.connection.get());
    }
    for (Peer& peer : peers) {
      if (peer.connection.get() == item.last) order.push_back(peer.connection.get());
    }
    for (Connection* connection : order) {
      if (!connection->ready()) continue;  // not a handle yet (no cookie so far)
      const bool reads = connection->Reads();
      if (!connection->Send(item.report) && reads) {
        // A full queue (or a peer on its way out): the report is lost for it. A
        // connection that never reads (a write handle) loses every report once full,
        // and that loses nothing anybody waits for.
        ++lost_;
      }
    }
  }
}

void HidEndpoint::Run() {
  std::vector<Peer> peers;
  const ServedEndpoint served[] = {{endpoint_.get(), 0}};
  while (!stop_) {
    auto limit = net::kForever;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        limit = std::max(std::chrono::milliseconds(0),
                         std::chrono::ceil<std::chrono::milliseconds>(queue_.front().due -
                                                                      Clock::now()));
      }
    }
    const bool served_ok = ServeRound(served, peers, wake_, limit, [&](std::size_t i, Incoming& in) {
      // Every report due goes to every connection before the next output report is
      // taken in, so a program that drops what it can read before it writes never
      // meets an older report after its request.
      SendDue(peers);
      if (in.kind != Incoming::kMessage || in.bytes.size() != reader::Report{}.size()) {
        return;  // a message of another size is no report: ignored
      }
      reader::Report report;
      std::copy(in.bytes.begin(), in.bytes.end(), report.begin());
      const auto answers = handler_(report);
      // A library opens its read handle right before its write handle: the connection
      // accepted before this one is where it reads the answer.
      const Connection* asker = i > 0 ? peers[i - 1].connection.get() : nullptr;
      {
        std::lock_guard lock(mutex_);
        for (const auto& out : answers) Schedule(out.report, out.delay, asker);
      }
      SendDue(peers);
    });
    if (!served_ok) break;
    connections_ = peers.size();
    SendDue(peers);
  }
  connections_ = 0;
}

}  // namespace sim::bus
