#include "ch375/ch375_endpoint.h"

namespace sim::ch375 {

Ch375Endpoint::Ch375Endpoint(std::filesystem::path path, bus::Forms forms, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)), forms_(forms) {}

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
  while (!stop_) {
    const bool ok = bus::ServeRound(served, peers, wake_, bus::net::kForever,
                                    [&](std::size_t i, bus::Incoming& in) {
                                      if (in.kind != bus::Incoming::kMessage) return;
                                      if (const auto answer = handler_(in.bytes)) {
                                        peers[i].connection->Send(*answer);
                                      }
                                    });
    if (!ok) break;
    connections_ = peers.size();
  }
  connections_ = 0;
}

}  // namespace sim::ch375
