/*
 * Opens an entry in its chosen forms and runs the poll loop body shared by the servers.
 * Endpoint::Open gathers one acceptor per form. ServeRound then waits once on acceptors and peers
 * together, flushes and reads the peers, hands their messages to the callback, drops those that
 * are finished, and accepts new ones last. The caller keeps the peer list between rounds and calls
 * again until it wants to stop or polling fails.
 */
#include <algorithm>

#include "bus/transport.h"

namespace sim::bus {

std::unique_ptr<Endpoint> Endpoint::Open(const std::filesystem::path& path, const Forms& forms,
                                         Framing framing, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  auto endpoint = std::make_unique<Endpoint>();
  if (forms.socket) {
    auto acceptor = ListenSocketFile(path, framing, error);
    if (!acceptor) return nullptr;
    endpoint->acceptors_.push_back(std::move(acceptor));
  }
  if (forms.tcp) {
    auto acceptor = ListenTcp(path, framing, forms.cookie, error);
    // Returning here destroys the endpoint and any socket acceptor already in it, which removes
    // its socket file.
    if (!acceptor) return nullptr;
    endpoint->acceptors_.push_back(std::move(acceptor));
  }
  if (endpoint->acceptors_.empty()) {
    error = "no form to serve " + path.string() + " in";
    return nullptr;
  }
  return endpoint;
}

bool ServeRound(std::span<const ServedEndpoint> endpoints, std::vector<Peer>& peers,
                net::Waker& wake, std::chrono::milliseconds limit,
                const MessageHandler& onMessage) {
  std::vector<net::PollEntry> entries;
  for (const ServedEndpoint& served : endpoints) {
    for (const auto& acceptor : served.endpoint->acceptors()) entries.push_back({acceptor->handle()});
  }
  const std::size_t firstPeer = entries.size();
  const std::size_t polled = peers.size();
  const auto now = Clock::now();
  for (const Peer& peer : peers) {
    entries.push_back({peer.connection->handle(), true, peer.connection->wantsWrite()});
    if (const auto deadline = peer.connection->deadline()) {
      // Rounded up, so that 0.4 ms left waits 1 ms instead of polling with 0 again and again until
      // the deadline passes. A negative limit means no limit, so any deadline replaces it.
      const auto left = std::max(std::chrono::milliseconds(0),
                                 std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
      if (limit.count() < 0 || left < limit) limit = left;
    }
  }
  const net::Io io = net::Poll(entries, limit, &wake);
  if (io == net::Io::Failed) return false;
  // Without this the old wake-up would still be pending and end the next poll at once.
  if (io == net::Io::Cancelled) wake.Drain();

  std::vector<bool> gone(polled, false);
  std::vector<Incoming> in;
  const auto after = Clock::now();
  for (std::size_t i = 0; i < polled; ++i) {
    const net::PollEntry& e = entries[firstPeer + i];
    Connection& connection = *peers[i].connection;
    if ((e.writable || e.hangUp) && connection.wantsWrite() && !connection.Flush()) {
      gone[i] = true;
      continue;
    }
    if (e.readable || e.hangUp) {
      in.clear();
      const bool open = connection.Read(e.hangUp, in);
      // What was read is delivered even when the connection has just ended. The index stays valid
      // for the callback because peers are neither removed nor added during this loop.
      for (Incoming& message : in) onMessage(i, message);
      gone[i] = !open;
    }
    // Checked after the read, so a cookie completed in this round clears the deadline in time.
    if (const auto deadline = connection.deadline(); deadline && *deadline <= after) gone[i] = true;
  }
  // Back to front, so an erase never shifts an index still to be visited: with 1 and 3 gone, 3 is
  // erased first.
  for (std::size_t i = polled; i-- > 0;) {
    if (gone[i]) peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::size_t at = 0;
  for (const ServedEndpoint& served : endpoints) {
    for (const auto& acceptor : served.endpoint->acceptors()) {
      // Walks the acceptors in the order they were put into entries, so at finds the matching poll
      // result.
      if (entries[at++].readable) {
        while (auto connection = acceptor->Accept()) peers.push_back({std::move(connection), served.tag, {}});
      }
    }
  }
  return true;
}

}  // namespace sim::bus
