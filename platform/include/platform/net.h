// Loopback TCP, the little of it the virtual device bus needs: listening on and connecting
// to 127.0.0.1 only, Nagle off on every connection, whole sends that never raise a
// signal, exact and partial receives with time-outs, and waits that another thread can
// end. Every socket made here is non-blocking; the calls that wait do so in poll.
//
// Failure semantics, for every call that returns Io:
//   Done       all that was asked happened.
//   WouldBlock (the *Some calls only) nothing could be done without waiting.
//   TimedOut   the limit passed first; a send or receive may have moved part of the
//              bytes (the connection is then out of step and should be closed).
//   Closed     the peer has gone: an orderly end of stream before the bytes asked for,
//              or a reset / broken pipe.
//   Cancelled  the Waker given was woken (that wins over a ready socket).
//   Failed     anything else (an invalid socket, a system call that failed).
// A negative limit waits without end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::net {

// A file descriptor (POSIX) or a SOCKET (Windows).
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

enum class Io { Done, WouldBlock, TimedOut, Closed, Cancelled, Failed };
const char* IoName(Io io);

inline constexpr std::chrono::milliseconds kForever{-1};

// An owned socket; closing it ends the connection (or the listener).
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeHandle handle) : handle_(handle) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kNoHandle;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return handle_ != kNoHandle; }
  NativeHandle native() const { return handle_; }
  // Ends both directions at once (a peer blocked in a read sees the end); the socket
  // stays open until Close(). Harmless on an invalid or already shut socket.
  void Shutdown();
  void Close();

 private:
  NativeHandle handle_ = kNoHandle;
};

// Ends a Wait or Poll from any thread. Woken stays woken until Drain(): a Waker that is
// never drained cancels every later wait at once as well.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool ok() const;  // false: the system would not give one; waits on it fail
  void Wake();      // any thread, any number of times
  void Drain();     // back to not woken
  bool Woken() const;
  NativeHandle handle() const { return read_; }

 private:
  NativeHandle read_ = kNoHandle;  // readable while woken
};

// A listener on 127.0.0.1:`port` (0: a port the system picks). Invalid on failure, with
// the reason in `error`.
Socket Listen(std::uint16_t port, std::string& error);
// The local port of a listener or connection; 0 when it has none.
std::uint16_t LocalPort(const Socket& socket);
// A connection waiting on `listener`, Nagle off; invalid when none waits (or on failure).
Socket Accept(const Socket& listener);
// Caps what the system keeps queued for a peer that does not read (it grows the buffer
// on its own otherwise); false when the system refuses.
bool SetSendBuffer(const Socket& socket, int bytes);

// A connection to 127.0.0.1:`port`, Nagle off. Invalid when nobody listens there, the
// limit passes or `cancel` is woken; `why` tells which (Closed: refused).
Socket Connect(std::uint16_t port, std::chrono::milliseconds limit, Io* why = nullptr,
               const Waker* cancel = nullptr);

// Without waiting: how many bytes went (Done, count > 0) or came (Done, count > 0).
struct Some {
  Io io;
  std::size_t count = 0;
};
Some SendSome(const Socket& socket, std::span<const std::uint8_t> bytes);
Some ReceiveSome(const Socket& socket, std::span<std::uint8_t> bytes);

// All of `bytes`, waiting while the peer does not take them.
Io SendAll(const Socket& socket, std::span<const std::uint8_t> bytes,
           std::chrono::milliseconds limit, const Waker* cancel = nullptr);
// Exactly `bytes.size()` bytes. Closed when the stream ends before them.
Io ReceiveExact(const Socket& socket, std::span<std::uint8_t> bytes,
                std::chrono::milliseconds limit, const Waker* cancel = nullptr);
// What arrives first, at least one byte, waiting up to `limit` for it.
Some ReceiveSome(const Socket& socket, std::span<std::uint8_t> bytes,
                 std::chrono::milliseconds limit, const Waker* cancel = nullptr);

// Until `socket` has something to read (data, end of stream or an error: the next
// receive tells which): Done, TimedOut, Cancelled or Failed.
Io WaitReadable(const Socket& socket, std::chrono::milliseconds limit,
                const Waker* cancel = nullptr);

// Many sockets at once. Each entry asks for reading, writing or both; Poll fills in
// what is ready (`hangUp`: the peer has gone or the socket is in error; a read tells
// more). Done when any entry is ready, Cancelled when `wake` was woken (entries are
// filled in then too), TimedOut or Failed.
struct PollEntry {
  NativeHandle handle = kNoHandle;
  bool read = true;
  bool write = false;
  bool readable = false;
  bool writable = false;
  bool hangUp = false;
};
Io Poll(std::span<PollEntry> entries, std::chrono::milliseconds limit,
        const Waker* wake = nullptr);

}  // namespace platform::net
