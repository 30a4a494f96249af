// The waiting calls of platform/net.h, built on each backend's non-blocking ones and Poll.
#include <algorithm>

#include "platform/net.h"

namespace platform::net {
namespace {

using Clock = std::chrono::steady_clock;

// A limit turned once into a fixed point in time, so that repeated waits in a loop share it
// instead of each starting afresh.
struct Deadline {
  explicit Deadline(std::chrono::milliseconds limit)
      : forever(limit.count() < 0), at(Clock::now() + std::max(limit, std::chrono::milliseconds(0))) {}
  std::chrono::milliseconds Left() const {
    if (forever) return kForever;
    // Rounded up, so 0.4 ms left becomes a 1 ms wait rather than a run of zero waits. The floor of
    // zero keeps a passed deadline from looking like a negative, endless limit.
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()));
  }
  bool forever;
  Clock::time_point at;
};

// Until `socket` can read (or write); Done, TimedOut, Cancelled or Failed.
Io WaitFor(const Socket& socket, bool write, const Deadline& deadline, const Waker* cancel) {
  if (cancel && cancel->Woken()) return Io::Cancelled;
  PollEntry entry{socket.native(), !write, write};
  return Poll({&entry, 1}, deadline.Left(), cancel);
}

}  // namespace

const char* IoName(Io io) {
  switch (io) {
    case Io::Done: return "done";
    case Io::WouldBlock: return "would block";
    case Io::TimedOut: return "timed out";
    case Io::Closed: return "closed";
    case Io::Cancelled: return "cancelled";
    case Io::Failed: return "failed";
  }
  return "?";
}

Io SendAll(const Socket& socket, std::span<const std::uint8_t> bytes,
           std::chrono::milliseconds limit, const Waker* cancel) {
  const Deadline deadline(limit);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Looked at on every pass, because a socket that keeps taking bytes never reaches the check in
    // WaitFor.
    if (cancel && cancel->Woken()) return Io::Cancelled;
    const Some some = SendSome(socket, bytes.subspan(sent));
    if (some.io == Io::Done) {
      sent += some.count;
      continue;
    }
    // Sending is tried before waiting, so even a limit of zero sends what the socket takes at
    // once.
    if (some.io != Io::WouldBlock) return some.io;
    if (const Io waited = WaitFor(socket, true, deadline, cancel); waited != Io::Done) return waited;
  }
  return Io::Done;
}

Some ReceiveSome(const Socket& socket, std::span<std::uint8_t> bytes,
                 std::chrono::milliseconds limit, const Waker* cancel) {
  const Deadline deadline(limit);
  for (;;) {
    if (cancel && cancel->Woken()) return {Io::Cancelled};
    const Some some = ReceiveSome(socket, bytes);
    // Done may come with fewer bytes than asked for; ReceiveExact is the one that loops until the
    // span is full.
    if (some.io != Io::WouldBlock) return some;
    if (const Io waited = WaitFor(socket, false, deadline, cancel); waited != Io::Done) {
      return {waited};
    }
  }
}

Io ReceiveExact(const Socket& socket, std::span<std::uint8_t> bytes,
                std::chrono::milliseconds limit, const Waker* cancel) {
  const Deadline deadline(limit);
  std::size_t got = 0;
  while (got < bytes.size()) {
    // The inner call builds its own Deadline from what is left, so all the pieces together stay
    // within the one limit.
    const Some some = ReceiveSome(socket, bytes.subspan(got), deadline.Left(), cancel);
    // The count received so far is not reported, so after a failure the caller cannot tell how
    // much of `bytes` was filled.
    if (some.io != Io::Done) return some.io;
    got += some.count;
  }
  return Io::Done;
}

Io WaitReadable(const Socket& socket, std::chrono::milliseconds limit, const Waker* cancel) {
  return WaitFor(socket, false, Deadline(limit), cancel);
}

}  // namespace platform::net
