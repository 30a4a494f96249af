#include "ch375/ch375_endpoint.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim::ch375 {

Ch375Endpoint::Ch375Endpoint(std::filesystem::path path, bus::Forms forms, Handler handler,
                             Ch375Spin spin)
    : path_(std::move(path)), handler_(std::move(handler)), forms_(forms), spin_(spin) {}

Ch375Endpoint::~Ch375Endpoint() { Close(); }

bool Ch375Endpoint::Open(std::string& error) {
  if (IsOpen()) return true;
  endpoint_ = bus::Endpoint::Open(path_, forms_, bus::Framing::kMessages, error);
  if (!endpoint_) return false;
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
  endpoint_.reset();
}

void Ch375Endpoint::Run() {
  std::vector<bus::Peer> peers;
  const bus::ServedEndpoint served[] = {{endpoint_.get(), 0}};
  using Clock = std::chrono::steady_clock;
  Clock::time_point spinEnd{};
  while (!stop_) {
    // While spinning, rounds that do not wait; what comes sets the spin going again for
    // as long as the next thing may take to follow it, and a quiet spell that long ends it.
    const bool spinning = Clock::now() < spinEnd;
    bool active = false;
    const std::size_t before = peers.size();
    const bool ok = bus::ServeRound(served, peers, wake_,
                                    spinning ? std::chrono::milliseconds{0} : bus::net::kForever,
                                    [&](std::size_t i, bus::Incoming& in) {
                                      if (in.kind != bus::Incoming::kMessage) return;
                                      active = true;
                                      if (const auto answer = handler_(in.bytes)) {
                                        peers[i].connection->Send(*answer);
                                      }
                                    });
    if (!ok) break;
    const auto now = Clock::now();
    if (peers.size() < before && spin_.afterClose.count() > 0) {
      spinEnd = std::max(spinEnd, now + spin_.afterClose);
    } else if ((active || peers.size() != before) && spin_.afterCall.count() > 0) {
      spinEnd = std::max(spinEnd, now + spin_.afterCall);
    } else if (spinning) {
      // The host woken by the answer just sent may be queued on this very core.
      std::this_thread::yield();
    }
    connections_ = peers.size();
  }
  connections_ = 0;
}

}  // namespace sim::ch375
