// Listening Unix-domain sockets for the bus, and an owned file descriptor.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace sim::bus {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset();

 private:
  int fd_ = -1;
};

// Binds and listens on `path` (type SOCK_SEQPACKET or SOCK_STREAM). A socket file left
// behind by a dead simulator is replaced; one that something still listens on is not.
Fd Listen(const std::filesystem::path& path, int type, std::string& error);

// A pipe whose write end wakes a poll loop.
class WakePipe {
 public:
  WakePipe();
  int ReadFd() const { return read_.get(); }
  void Wake();
  void Drain();

 private:
  Fd read_, write_;
};

}  // namespace sim::bus
