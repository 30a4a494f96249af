// Loopback TCP on Winsock 2. Winsock starts on first use (never at load) and stays up
// for the life of the process. Every socket is non-blocking and not inherited.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform::net {
namespace {

// The static's initializer runs once, even when several threads arrive together. Its result is
// kept, so a failed start is not tried again.
bool Started() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

SOCKET Sock(NativeHandle handle) { return static_cast<SOCKET>(handle); }

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A non-blocking, non-inherited socket; kNoHandle on failure.
NativeHandle NewSocket(int type, int protocol) {
  if (!Started()) return kNoHandle;
  const SOCKET s = ::socket(AF_INET, type, protocol);
  if (s == INVALID_SOCKET) return kNoHandle;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  return static_cast<NativeHandle>(s);
}

// Turns off Nagle's algorithm, so a small write is sent at once instead of waiting for earlier
// data to be acknowledged.
void NoDelay(SOCKET s) {
  const BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Errors that mean the connection itself has ended; SendSome and ReceiveSome report them as Closed
// and the rest as Failed. WSAETIMEDOUT here is TCP giving up on the peer, not a caller's limit
// running out.
bool Gone(int error) {
  return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN ||
         error == WSAENOTCONN || error == WSAETIMEDOUT || error == WSAENETRESET;
}

// Winsock takes an int length. A 3 GiB span would turn negative in the cast, so it is cut to 1 GiB
// and the returned count tells the caller how far it got.
int Chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, 1 << 30)); }

}  // namespace

void Socket::Shutdown() {
  if (valid()) ::shutdown(Sock(handle_), SD_BOTH);
}

void Socket::Close() {
  if (valid()) ::closesocket(Sock(handle_));
  // Forgetting the handle makes a second Close do nothing; Windows may already have given the same
  // value to another socket.
  handle_ = kNoHandle;
}

// A UDP socket connected to itself: a datagram makes it readable until Drain reads it.
Waker::Waker() {
  const NativeHandle handle = NewSocket(SOCK_DGRAM, IPPROTO_UDP);
  if (handle == kNoHandle) return;
  const SOCKET s = Sock(handle);
  // Port 0 lets bind pick a free port; getsockname then reads that port back into address, which
  // connect uses as the peer.
  sockaddr_in address = Loopback(0);
  int size = sizeof address;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    return;
  }
  // Set only after bind, getsockname and connect have all succeeded; the failure path above closes
  // the socket itself.
  read_ = handle;
}

Waker::~Waker() {
  if (read_ != kNoHandle) ::closesocket(Sock(read_));
}

bool Waker::ok() const { return read_ != kNoHandle; }

void Waker::Wake() {
  if (!ok()) return;
  const char byte = 1;
  ::send(Sock(read_), &byte, 1, 0);  // a full buffer: already woken
}

void Waker::Drain() {
  if (!ok()) return;
  char buffer[64];
  // One pass takes one datagram, so several wakes are cleared together. The socket is
  // non-blocking, so recv fails once the queue is empty and the loop ends.
  while (::recv(Sock(read_), buffer, sizeof buffer, 0) > 0) {
  }
}

bool Waker::Woken() const {
  if (!ok()) return false;
  // A zero timeout only looks: the datagram stays queued, and the waker stays woken until Drain.
  WSAPOLLFD entry{Sock(read_), POLLRDNORM, 0};
  return ::WSAPoll(&entry, 1, 0) == 1 && (entry.revents & POLLRDNORM) != 0;
}

// Port 0 makes the system choose a free port, which LocalPort then reports. On failure the result
// is an empty Socket and error holds the reason.
Socket Listen(std::uint16_t port, std::string& error) {
  Socket socket(NewSocket(SOCK_STREAM, IPPROTO_TCP));
  if (!socket.valid()) {
    error = "socket: Winsock error " + std::to_string(::WSAGetLastError());
    return {};
  }
  // Nobody else may bind the same port beside us.
  const BOOL one = TRUE;
  ::setsockopt(Sock(socket.native()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&one), sizeof one);
  const sockaddr_in address = Loopback(port);
  if (::bind(Sock(socket.native()), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0 ||
      ::listen(Sock(socket.native()), 64) != 0) {
    error = "listen on 127.0.0.1:" + std::to_string(port) + ": Winsock error " +
            std::to_string(::WSAGetLastError());
    return {};
  }
  return socket;
}

std::uint16_t LocalPort(const Socket& socket) {
  sockaddr_in address{};
  int size = sizeof address;
  if (!socket.valid() ||
      ::getsockname(Sock(socket.native()), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

Socket Accept(const Socket& listener) {
  if (!listener.valid()) return {};
  const SOCKET s = ::accept(Sock(listener.native()), nullptr, nullptr);
  // Also the normal result when no connection is waiting on a non-blocking listener.
  if (s == INVALID_SOCKET) return {};
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  // accept makes a socket that never passed through NewSocket, so its settings are applied here.
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  NoDelay(s);
  return Socket(static_cast<NativeHandle>(s));
}

bool SetSendBuffer(const Socket& socket, int bytes) {
  return socket.valid() && ::setsockopt(Sock(socket.native()), SOL_SOCKET, SO_SNDBUF,
                                        reinterpret_cast<const char*>(&bytes), sizeof bytes) == 0;
}

// Starts a non-blocking connect and waits for it to finish, fail, be cancelled or reach the limit.
// A negative limit waits without end. The reason goes to why, if given.
Socket Connect(std::uint16_t port, std::chrono::milliseconds limit, Io* why, const Waker* cancel) {
  Io ignored;
  Io& outcome = why ? *why : ignored;
  outcome = Io::Failed;
  Socket socket(NewSocket(SOCK_STREAM, IPPROTO_TCP));
  if (!socket.valid()) return {};
  const SOCKET s = Sock(socket.native());
  NoDelay(s);
  const sockaddr_in address = Loopback(port);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = ::WSAGetLastError();
    if (error == WSAECONNREFUSED) {
      // Closed tells a refused port, where nobody listens, from other failures.
      outcome = Io::Closed;
      return {};
    }
    if (error != WSAEWOULDBLOCK) return {};
    // select, not WSAPoll: only select reports a refused connection on every Windows.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      // select overwrites its sets with the results, so they are filled again on each pass.
      fd_set writable, failed, readable;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_ZERO(&readable);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      if (cancel && cancel->ok()) FD_SET(Sock(cancel->handle()), &readable);
      timeval wait{0, 0};
      timeval* timeout = nullptr;
      if (limit.count() >= 0) {
        // Only the time left is waited for, never below zero. With 1500 ms left, tv_sec is 1 and
        // tv_usec is 500000.
        const auto left = std::max(std::chrono::microseconds(0),
                                   std::chrono::duration_cast<std::chrono::microseconds>(
                                       deadline - Clock::now()));
        wait.tv_sec = static_cast<long>(left.count() / 1000000);
        wait.tv_usec = static_cast<long>(left.count() % 1000000);
        timeout = &wait;
      }
      const int rc = ::select(0, &readable, &writable, &failed, timeout);
      if (rc < 0) return {};
      // Looked at first, so a wake wins over a connection that finished in the same pass. The
      // datagram is not read here: the waker stays woken until its owner drains it.
      if (cancel && cancel->ok() && FD_ISSET(Sock(cancel->handle()), &readable)) {
        outcome = Io::Cancelled;
        return {};
      }
      if (rc == 0) {
        outcome = Io::TimedOut;
        return {};
      }
      // Winsock reports a failed connect in the except set, and SO_ERROR holds its cause.
      if (FD_ISSET(s, &failed)) {
        int code = 0;
        int size = sizeof code;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size);
        outcome = code == WSAECONNREFUSED ? Io::Closed : Io::Failed;
        return {};
      }
      if (FD_ISSET(s, &writable)) break;
    }
  }
  outcome = Io::Done;
  return socket;
}

Some SendSome(const Socket& socket, std::span<const std::uint8_t> bytes) {
  if (!socket.valid()) return {Io::Failed};
  // Nothing to send counts as done, without touching the socket.
  if (bytes.empty()) return {Io::Done};
  const int n = ::send(Sock(socket.native()), reinterpret_cast<const char*>(bytes.data()),
                       Chunk(bytes.size()), 0);
  if (n >= 0) return {Io::Done, static_cast<std::size_t>(n)};
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return {Io::WouldBlock};
  return {Gone(error) ? Io::Closed : Io::Failed};
}

Some ReceiveSome(const Socket& socket, std::span<std::uint8_t> bytes) {
  if (!socket.valid()) return {Io::Failed};
  // Must come before recv: a zero-length read can return 0, which below would be taken for the
  // peer closing.
  if (bytes.empty()) return {Io::Done};
  const int n = ::recv(Sock(socket.native()), reinterpret_cast<char*>(bytes.data()),
                       Chunk(bytes.size()), 0);
  if (n > 0) return {Io::Done, static_cast<std::size_t>(n)};
  // The peer has finished sending in an orderly way.
  if (n == 0) return {Io::Closed};
  const int error = ::WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return {Io::WouldBlock};
  return {Gone(error) ? Io::Closed : Io::Failed};
}

// Waits until an entry is ready, the waker fires or the limit passes; a negative limit waits
// without end. The wait does not drain the waker.
Io Poll(std::span<PollEntry> entries, std::chrono::milliseconds limit, const Waker* wake) {
  using Clock = std::chrono::steady_clock;
  if (!Started() || (wake && !wake->ok())) return Io::Failed;
  std::vector<WSAPOLLFD> fds;
  fds.reserve(entries.size() + 1);
  for (const PollEntry& e : entries) {
    fds.push_back({Sock(e.handle),
                   static_cast<SHORT>((e.read ? POLLRDNORM : 0) | (e.write ? POLLWRNORM : 0)), 0});
  }
  // Added last, after the entries, so fds[i] still matches entries[i] and the waker is fds.back().
  if (wake) fds.push_back({Sock(wake->handle()), POLLRDNORM, 0});
  const auto deadline = Clock::now() + limit;
  int timeout = -1;
  if (limit.count() >= 0) {
    // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and return early. The
    // clamp keeps the value within an int, at about 12 days.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
  }
  const int rc = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout);
  if (rc < 0) return Io::Failed;
  bool failed = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SHORT r = fds[i].revents;
    entries[i].readable = (r & POLLRDNORM) != 0;
    entries[i].writable = (r & POLLWRNORM) != 0;
    // WSAPoll reports these unasked, so an entry with neither read nor write set still learns of a
    // hang-up.
    entries[i].hangUp = (r & (POLLHUP | POLLERR)) != 0;
    failed = failed || (r & POLLNVAL) != 0;
  }
  // Checked after the loop, so the entries' flags are filled in even when the result is Cancelled.
  // A wake also wins over a bad handle.
  if (wake && fds.back().revents != 0) return Io::Cancelled;
  // One invalid handle fails the whole call, though the other entries keep their flags.
  if (failed) return Io::Failed;
  return rc > 0 ? Io::Done : Io::TimedOut;
}

}  // namespace platform::net
