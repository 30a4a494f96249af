/*
 * Answers text commands from a background thread that owns the list of connections. Start opens
 * the endpoint before launching Run, so an entry that cannot be opened is reported to the caller.
 * Run loops over ServeRound, gathers each peer's bytes in its pending text, and sends the
 * handler's answer for every complete line.
 */
#include "bus/control_server.h"

#include <algorithm>
#include <vector>

namespace sim::bus {

namespace {

constexpr std::size_t kMaxLine = 8192;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

ControlServer::ControlServer(std::filesystem::path path, Forms forms, Handler handler)
    : path_(std::move(path)), forms_(forms), handler_(std::move(handler)) {}

ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(std::string& error) {
  endpoint_ = Endpoint::Open(path_, forms_, Framing::kText, error);
  if (!endpoint_) return false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ControlServer::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  wake_.Wake();
  // Run uses a raw pointer to the endpoint, so the thread must end before the endpoint is
  // released. The handler must not call Stop, as the thread would then join itself.
  thread_.join();
  endpoint_.reset();
}

void ControlServer::Run() {
  std::vector<Peer> peers;
  std::vector<const Connection*> tooLong;
  const ServedEndpoint served[] = {{endpoint_.get(), 0}};
  while (!stop_) {
    tooLong.clear();
    const bool ok = ServeRound(served, peers, wake_, net::kForever, [&](std::size_t i, Incoming& in) {
      Connection& connection = *peers[i].connection;
      std::string& text = peers[i].pending;
      text.append(in.bytes.begin(), in.bytes.end());
      std::size_t end;
      // A read may bring several commands or part of one: "a\r\nb" gets "a" answered and keeps "b"
      // until its newline arrives.
      while (!stop_ && (end = text.find('\n')) != std::string::npos) {
        std::string line = text.substr(0, end);
        text.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        connection.Send(Bytes(handler_(line) + "\n"));
      }
      if (text.size() > kMaxLine) {
        connection.Send(Bytes("error line too long\n"));
        // Only noted here, because ServeRound still indexes peers while this callback runs.
        tooLong.push_back(&connection);
      }
    });
    if (!ok) break;
    // A line too long ends its connection once the answer went (or could not).
    std::erase_if(peers, [&](const Peer& peer) {
      return std::find(tooLong.begin(), tooLong.end(), peer.connection.get()) != tooLong.end();
    });
  }
}

}  // namespace sim::bus
