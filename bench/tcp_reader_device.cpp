/*
 * Serves a simulated reader from one background thread that owns every connection. The constructor
 * writes the cookie, starts listening and only then writes the port file, so a client that finds
 * the port can already connect. The thread polls the listener and its peers, cuts incoming bytes
 * into frames and sends out the answers. The destructor wakes that poll and joins the thread.
 */
#include "tcp_reader_device.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "fake_hid.h"

namespace benchbus {
namespace {

namespace net = platform::net;
namespace tcp = platform::bus_tcp;
using namespace std::chrono_literals;

std::filesystem::path Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Each connection keeps its own decoder, because a frame may arrive split across several reads.
struct Peer {
  net::Socket socket;
  tcp::FrameDecoder decoder;
};

}  // namespace

TcpReaderDevice::TcpReaderDevice(const std::string& busRoot) {
  std::random_device random;
  for (auto& byte : cookie_) byte = static_cast<std::uint8_t>(random());
  std::error_code ec;
  std::filesystem::create_directories(Path(busRoot + "/hid"), ec);
  std::ofstream(Path(busRoot + "/cookie"), std::ios::binary)
      .write(reinterpret_cast<const char*>(cookie_.data()), cookie_.size());
  std::string error;
  // Port 0 lets the system pick a free port, which LocalPort reads back for the port file.
  listener_ = net::Listen(0, error);
  if (!listener_.valid() || !stop_.ok()) return;
  std::ofstream(Path(busRoot + "/hid/1234_5678.tcp"), std::ios::binary) << net::LocalPort(listener_) << "\n";
  ok_ = true;
  thread_ = std::thread([this] { Serve(); });
}

TcpReaderDevice::~TcpReaderDevice() {
  // Wake must come before the join, since Serve polls with no time limit.
  stop_.Wake();
  if (thread_.joinable()) thread_.join();
}

void TcpReaderDevice::Serve() {
  std::vector<std::unique_ptr<Peer>> peers;
  for (;;) {
    std::vector<net::PollEntry> entries{{listener_.native(), true, false}};
    for (const auto& peer : peers) entries.push_back({peer->socket.native(), true, false});
    if (net::Poll(entries, net::kForever, &stop_) != net::Io::Done) return;
    if (entries[0].readable) {
      net::Socket socket = net::Accept(listener_);
      // The wait for a cookie holds up the whole loop, for at most 5 s.
      tcp::Cookie got{};
      if (socket.valid() && net::ReceiveExact(socket, got, 5s) == net::Io::Done && got == cookie_)
        peers.push_back(std::make_unique<Peer>(Peer{std::move(socket), {}}));
    }
    // Answers are gathered from all peers first: two requests with three open connections make six
    // sends.
    std::vector<fakehid::Report> answers;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (!entries[i + 1].readable && !entries[i + 1].hangUp) continue;
      std::uint8_t chunk[4096];
      const net::Some some = net::ReceiveSome(peers[i]->socket, chunk);
      if (some.io == net::Io::WouldBlock) continue;
      if (some.io != net::Io::Done || !peers[i]->decoder.Feed({chunk, some.count})) {
        peers[i]->socket.Close();
        continue;
      }
      while (auto request = peers[i]->decoder.Next()) {
        // A frame that is not exactly one report long is dropped unanswered, and its connection
        // stays open.
        if (request->size() != fakehid::Report{}.size()) continue;
        fakehid::Report report{};
        std::copy(request->begin(), request->end(), report.begin());
        answers.push_back(fakehid::Answer(fakehid::CommandOf(report), 0));
      }
    }
    // Each answer to every connection before the next request is taken in.
    for (const auto& answer : answers)
      for (const auto& peer : peers)
        if (peer->socket.valid()) tcp::SendFrame(peer->socket, answer, 1s);
    std::erase_if(peers, [](const auto& peer) { return !peer->socket.valid(); });
  }
}

}  // namespace benchbus
