// Test helpers for the TCP form of the bus, on both platforms: a private bus folder with
// its cookie, and a tiny device that listens on loopback TCP, publishes its port in
// `<entry>.tcp` and speaks the cookie and length framing.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/bus_tcp.h"
#include "platform/net.h"

namespace testing_tcp {

namespace net = platform::net;
using namespace std::chrono_literals;

inline std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

inline void RemoveFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(std::u8string(path.begin(), path.end())), ignored);
}

inline void WriteFile(const std::string& path, const std::string& content) {
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// A fresh bus folder under the system's temporary folder with a cookie of its own,
// removed with its contents. path() uses the platform's own separators; the bus's own
// components below it are joined with '/', as the client joins them.
class TcpBus {
 public:
  TcpBus() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = base / ("cs-tcp-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path_ = Utf8(candidate);
    }
    for (auto& byte : cookie_) byte = static_cast<std::uint8_t>(random());
    WriteFile(path_ + "/cookie", std::string(cookie_.begin(), cookie_.end()));
  }
  ~TcpBus() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(std::u8string(path_.begin(), path_.end()), ignored);
  }
  TcpBus(const TcpBus&) = delete;
  TcpBus& operator=(const TcpBus&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const platform::bus_tcp::Cookie& cookie() const { return cookie_; }

 private:
  std::string path_;
  platform::bus_tcp::Cookie cookie_{};
};

// One device entry served over TCP. Connections queue in the backlog, so a test can
// connect first and accept afterwards on one thread. Accept() checks the cookie as a
// server does and drops a connection that sends another.
class TcpDevice {
 public:
  // Listens and writes `<entryPath>.tcp` with its port; `cookie` is what it expects.
  TcpDevice(std::string entryPath, const platform::bus_tcp::Cookie& cookie)
      : entry_(std::move(entryPath)), cookie_(cookie) {
    std::string error;
    listener_ = net::Listen(0, error);
    if (listener_.valid()) Publish(std::to_string(net::LocalPort(listener_)) + "\n");
  }
  ~TcpDevice() { Unplug(); }
  TcpDevice(const TcpDevice&) = delete;
  TcpDevice& operator=(const TcpDevice&) = delete;

  bool ok() const { return listener_.valid(); }
  std::uint16_t port() const { return net::LocalPort(listener_); }
  // Writes `text` into the entry's .tcp file, in place of the port.
  void Publish(const std::string& text) { WriteFile(entry_ + ".tcp", text); }

  // Takes the next connection and its cookie (waiting up to 5 s); its index, or -1 when
  // none came or its cookie was not the bus's (that connection is closed, unanswered).
  int Accept(std::chrono::milliseconds limit = 5s) {
    if (net::WaitReadable(listener_, limit) != net::Io::Done) return -1;
    net::Socket peer = net::Accept(listener_);
    if (!peer.valid()) return -1;
    platform::bus_tcp::Cookie got{};
    if (net::ReceiveExact(peer, got, 5s) != net::Io::Done || got != cookie_) return -1;
    peers_.push_back(std::move(peer));
    return static_cast<int>(peers_.size() - 1);
  }

  bool Send(int peer, const std::vector<std::uint8_t>& message) {
    return platform::bus_tcp::SendFrame(peers_[peer], message, 5s) == net::Io::Done;
  }
  // Bytes as they stand, no framing: to cut a message or send a bad length.
  bool SendRaw(int peer, const std::vector<std::uint8_t>& bytes) {
    return net::SendAll(peers_[peer], bytes, 5s) == net::Io::Done;
  }

  // One message from the host (waiting up to 5 s); empty with ok=false on failure.
  std::vector<std::uint8_t> Receive(int peer, bool& ok) {
    std::vector<std::uint8_t> message;
    ok = platform::bus_tcp::ReceiveFrame(peers_[peer], message, 5s) == net::Io::Done;
    return message;
  }

  // A message when one begins within `limit`; nullopt otherwise or when the host went
  // (PeerEnded() then tells so).
  std::optional<std::vector<std::uint8_t>> ReceiveWithin(int peer, std::chrono::milliseconds limit) {
    if (net::WaitReadable(peers_[peer], limit) != net::Io::Done) return std::nullopt;
    std::vector<std::uint8_t> message;
    const net::Io io = platform::bus_tcp::ReceiveFrame(peers_[peer], message, 5s);
    if (io == net::Io::Done) return message;
    Hangup(peer);
    return std::nullopt;
  }
  bool PeerEnded(int peer) const { return !peers_[peer].valid(); }

  // The device closes one connection.
  void Hangup(int peer) { peers_[peer].Close(); }

  // As a server does when the device is unplugged: the .tcp file goes first, then the
  // listener and every connection.
  void Unplug() {
    RemoveFile(entry_ + ".tcp");
    listener_.Close();
    peers_.clear();
  }

 private:
  std::string entry_;
  platform::bus_tcp::Cookie cookie_;
  net::Socket listener_;
  std::vector<net::Socket> peers_;
};

// A device that answers every message on every connection, one connection after another,
// on a thread of its own: for callers that wait for the answer before they return.
class TcpResponder {
 public:
  using Answer = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>;
  TcpResponder(const std::string& entryPath, const platform::bus_tcp::Cookie& cookie, Answer answer)
      : device_(entryPath, cookie), answer_(std::move(answer)), thread_([this] { Run(); }) {}
  ~TcpResponder() {
    stop_ = true;
    thread_.join();
  }
  TcpResponder(const TcpResponder&) = delete;
  TcpResponder& operator=(const TcpResponder&) = delete;

  bool ok() const { return device_.ok(); }
  // The messages it was sent, in order.
  std::vector<std::vector<std::uint8_t>> Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Run() {
    while (!stop_) {
      const int peer = device_.Accept(200ms);
      if (peer < 0) continue;
      while (!stop_) {
        const auto message = device_.ReceiveWithin(peer, 200ms);
        if (!message) {
          if (device_.PeerEnded(peer)) break;
          continue;
        }
        {
          std::lock_guard lock(mutex_);
          received_.push_back(*message);
        }
        device_.Send(peer, answer_(*message));
      }
    }
  }

  TcpDevice device_;
  Answer answer_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> received_;
  std::thread thread_;
};

}  // namespace testing_tcp
