// One connection to a device of the virtual device bus, whatever carries it: a
// SOCK_SEQPACKET socket (Linux) or loopback TCP with the cookie and length framing (both
// platforms). Every backend of the bus reaches its devices through this one seam.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::vbus {

// What a send or a receive came to.
enum class Io {
  Done,
  TimedOut,     // nothing arrived (or no room freed) in time; a receive without a wait: none queued
  Cancelled,    // Cancel() was called
  Interrupted,  // Interrupt() ended this receive
  Closed,       // the device closed the connection, or cut a message short
  Failed,       // a protocol error or a failure of the system call; the connection is closed
};

// How long a request's answer is polled for before the receive blocks: a device that
// answers at once is met without the cost of a sleep and a wake-up.
constexpr std::chrono::microseconds kAnswerSpin{200};

class Channel {
 public:
  virtual ~Channel() = default;

  // One whole message out, waiting at most `limit` for the device to make room.
  virtual Io Send(const std::uint8_t* data, std::size_t length, std::chrono::milliseconds limit) = 0;
  // One whole message in, waiting at most `timeoutMs` (negative: as long as it takes).
  virtual Io Receive(std::vector<std::uint8_t>& message, int timeoutMs) = 0;
  // Drops every message that can be read now, so that the next one received is younger
  // than whatever the caller sends next. A message that has begun to arrive is dropped too.
  virtual void DropReadable() = 0;
  // Takes in, without waiting, what has arrived, for the next Receive to find without a
  // system call (DropReadable drops it too). A form whose receive is cheap does nothing.
  virtual void TakeInArrived() {}
  // Ends a send or receive blocked on another thread; every later one fails at once.
  // Safe from any thread, any number of times.
  virtual void Cancel() = 0;
  // Ends the receive in progress, or the next one; only once.
  virtual void Interrupt() = 0;
  // Whether the device kept the connection: a TCP server closes one whose cookie is not
  // the bus's without a byte, and does so at once, so a connection still open after
  // `limit` was let in. The socket form has no cookie: always true.
  virtual bool Admitted(std::chrono::milliseconds /*limit*/) { return true; }

  // The answer to a request just sent: polled for kAnswerSpin, then waited for up to
  // `timeoutMs` in all.
  Io ReceiveAnswer(std::vector<std::uint8_t>& message, int timeoutMs);
};

// Connects to the entry at `path` (its folder, '/', its name) of the bus at `busRoot`.
// Linux takes the socket file when there is one and `<path>.tcp` otherwise; Windows
// takes `<path>.tcp` only. Null when nothing can be reached there.
std::unique_ptr<Channel> Connect(const std::string& path, const std::string& busRoot);

// The TCP form alone: the port in `<path>.tcp`, the cookie of `busRoot`.
std::unique_ptr<Channel> ConnectTcp(const std::string& path, const std::string& busRoot);

}  // namespace platform::vbus
