// The simulator's Unix-domain sockets: an owned file descriptor, listening sockets whose
// file goes away with them, one-message-per-call SOCK_SEQPACKET traffic and a pipe that
// wakes a poll loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct sockaddr_un;

namespace sim::bus {

// The address of the socket file at `path`; false when the path does not fit one.
bool SocketAddress(const std::string& path, sockaddr_un& address);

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

// A listening socket bound to a path; the socket file goes away with it.
class Listener {
 public:
  // `type` is SOCK_SEQPACKET or SOCK_STREAM, with SOCK_NONBLOCK for a listener whose
  // accepted connections never block either. A socket file left behind by a dead
  // simulator is replaced; one that something still listens on is not.
  static std::optional<Listener> Bind(const std::filesystem::path& path, int type,
                                      std::string& error);
  Listener(Listener&& other) noexcept = default;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { Remove(); }

  int fd() const { return fd_.get(); }
  // A new connection, or an invalid fd when none is waiting.
  Fd Accept() const;

 private:
  Listener(Fd fd, std::filesystem::path path, int acceptFlags)
      : fd_(std::move(fd)), path_(std::move(path)), acceptFlags_(acceptFlags) {}
  void Remove();

  Fd fd_;
  std::filesystem::path path_;
  int acceptFlags_ = 0;
};

// What one non-blocking receive on a SOCK_SEQPACKET connection found.
struct Received {
  enum Kind { kMessage, kTooLong, kNothing, kClosed } kind;
  std::vector<std::uint8_t> bytes;
};
// `hangUp`: poll reported the peer gone, so a zero-byte read is the end, not an empty
// message.
Received ReceiveMessage(int fd, bool hangUp);
// Without blocking: false when the message could not go (full queue, peer gone).
bool SendMessage(int fd, std::span<const std::uint8_t> bytes);

// All of `text` on a stream socket, blocking until it is sent; false when the peer has
// gone (never SIGPIPE).
bool SendText(int fd, const std::string& text);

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
