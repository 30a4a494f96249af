// Unix-domain SOCK_SEQPACKET plumbing for the printers' sockets: all non-blocking,
// served from one poll loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sim::printer {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset();

 private:
  int fd_ = -1;
};

// A listening socket bound to a path; the socket file goes away with it.
class Listener {
 public:
  static std::optional<Listener> Bind(const std::filesystem::path& path, std::string& error);
  Listener(Listener&&) noexcept = default;
  Listener& operator=(Listener&&) noexcept = default;
  ~Listener();

  int fd() const { return fd_.get(); }
  // A new connection, or an invalid fd when none is waiting.
  UniqueFd Accept() const;

 private:
  Listener(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;
};

// What one non-blocking receive found.
struct Received {
  enum Kind { kMessage, kTooLong, kNothing, kClosed } kind;
  std::vector<std::uint8_t> bytes;
};
// `hangUp`: poll reported the peer gone, so a zero-byte read is the end, not an empty
// message.
Received ReceiveMessage(int fd, bool hangUp);
bool SendMessage(int fd, std::span<const std::uint8_t> bytes);

}  // namespace sim::printer
