// The TCP form of a bus connection: a loopback connection that begins with the bus's
// 16-byte cookie, then carries each message as a 32-bit little-endian length and the
// message's bytes. Both platforms.
#include <atomic>
#include <deque>
#include <mutex>

#include "channel.h"
#include "platform/bus_tcp.h"
#include "platform/net.h"
#include "vbus.h"

namespace platform::vbus {
namespace {

using Clock = std::chrono::steady_clock;
// Whole messages kept for a connection that is not read (the device's own bound).
constexpr std::size_t kPendingMax = 64;
// How long connecting and handing over the cookie may take on the loopback address.
constexpr std::chrono::milliseconds kConnectLimit{2000};

class TcpChannel final : public Channel {
 public:
  explicit TcpChannel(net::Socket socket) : socket_(std::move(socket)) {}
  TcpChannel(const TcpChannel&) = delete;
  TcpChannel& operator=(const TcpChannel&) = delete;

  bool ok() const { return cancel_.ok() && interrupt_.ok(); }

  Io Send(const std::uint8_t* data, std::size_t length, std::chrono::milliseconds limit) override {
    if (length > bus_tcp::kMaxMessage) return Io::Failed;
    std::vector<std::uint8_t> frame;
    frame.reserve(bus_tcp::kLengthSize + length);
    bus_tcp::AppendFrame(frame, {data, length});

    // A device that has gone shows only in what can be read: the end of its stream. (A
    // send to it would still be taken by the system, and its answer awaited in vain.)
    if (Absorb() != Io::Done) return Io::Closed;

    std::lock_guard lock(sending_);
    const auto deadline = Clock::now() + limit;
    std::size_t sent = 0;
    for (;;) {
      if (Ended()) return Io::Closed;
      if (cancelled_.load()) return OutOfStepIf(sent > 0, Io::Cancelled);
      const net::Some some = net::SendSome(socket_, {frame.data() + sent, frame.size() - sent});
      if (some.io == net::Io::Done) {
        sent += some.count;
        if (sent == frame.size()) return Io::Done;
        continue;
      }
      if (some.io != net::Io::WouldBlock)
        return End(some.io == net::Io::Closed ? Io::Closed : Io::Failed);
      // The device does not read: wait for room, and give up with nothing half sent if
      // it can be helped (a part sent leaves the stream out of step: it is closed then).
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return OutOfStepIf(sent > 0, Io::TimedOut);
      net::PollEntry entry{socket_.native(), false, true};
      const net::Io waited = net::Poll({&entry, 1}, left, &cancel_);
      if (waited == net::Io::Cancelled) return OutOfStepIf(sent > 0, Io::Cancelled);
      if (waited == net::Io::Failed) return End(Io::Failed);
    }
  }

  Io Receive(std::vector<std::uint8_t>& message, int timeoutMs) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
      // A cancel wins over a waiting message, and so does an interrupt.
      if (cancelled_.load()) return Io::Cancelled;
      if (interrupted_.exchange(false)) {
        interrupt_.Drain();
        return Io::Interrupted;
      }
      {
        std::lock_guard lock(receiving_);
        const Io now = TakeMessage(message);
        if (now != Io::TimedOut) return now;
      }
      auto wait = net::kForever;
      if (timeoutMs >= 0) {
        wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (wait.count() <= 0) return Io::TimedOut;
      }
      net::PollEntry entries[2] = {{socket_.native(), true, false},
                                   {interrupt_.handle(), true, false}};
      switch (net::Poll(entries, wait, &cancel_)) {
        case net::Io::Cancelled:
          return Io::Cancelled;
        case net::Io::TimedOut:
          return Io::TimedOut;
        case net::Io::Failed:
          return End(Io::Failed);
        default:
          break;  // readable, interrupted or hung up: the next round tells which
      }
      // A wake whose interrupt an earlier receive took already is left over: taken back
      // here, or every later wait would end at once.
      if (entries[1].readable && !interrupted_.load()) interrupt_.Drain();
    }
  }

  void DropReadable() override {
    std::lock_guard lock(receiving_);
    std::vector<std::uint8_t> ignored;
    while (TakeMessage(ignored) == Io::Done) {
    }
    // What is left is the beginning of a message sent before now: it goes too.
    if (decoder_.partial()) dropNext_ = true;
  }

  // One receive, not looped until the socket is empty: a second would cost as much again.
  void TakeInArrived() override {
    std::lock_guard lock(receiving_);
    if (!Ended()) ReadSome();
  }

  // The flags are what a call looks at (a socket call costs much more, under Wine most of
  // all); the wakers end a wait in progress.
  void Cancel() override {
    cancelled_.store(true);
    cancel_.Wake();
  }
  void Interrupt() override {
    interrupted_.store(true);
    interrupt_.Wake();
  }

  bool Admitted(std::chrono::milliseconds limit) override {
    net::PollEntry entry{socket_.native(), true, false};
    const net::Io waited = net::Poll({&entry, 1}, limit, &cancel_);
    if (waited == net::Io::TimedOut) return true;
    return waited == net::Io::Done && Absorb() == Io::Done;
  }

 private:
  // A whole message from what has arrived, reading what the socket holds; TimedOut when
  // no whole message is there yet. Callers hold receiving_.
  Io TakeMessage(std::vector<std::uint8_t>& message) {
    for (;;) {
      if (!pending_.empty()) {
        message = std::move(pending_.front());
        pending_.pop_front();
        return Io::Done;
      }
      if (Ended()) return Io::Closed;
      const Io read = ReadSome();
      if (read == Io::TimedOut && pending_.empty()) return Io::TimedOut;
      if (read != Io::Done && read != Io::TimedOut) return read;
    }
  }

  // Takes in what the socket holds now without taking a message: Done, or Closed once
  // the connection has ended.
  Io Absorb() {
    std::lock_guard lock(receiving_);
    for (;;) {
      if (Ended()) return Io::Closed;
      const Io read = ReadSome();
      if (read == Io::TimedOut) return Io::Done;
      if (read != Io::Done) return Io::Closed;
    }
  }

  // One read of the socket into the whole messages waiting: Done when bytes came,
  // TimedOut when none were there. Callers hold receiving_.
  Io ReadSome() {
    std::uint8_t chunk[16384];
    const net::Some some = net::ReceiveSome(socket_, chunk);
    if (some.io == net::Io::WouldBlock) return Io::TimedOut;
    // A message cut short by the end of the stream is lost with the connection.
    if (some.io != net::Io::Done) return End(some.io == net::Io::Closed ? Io::Closed : Io::Failed);
    // A length above the limit is a protocol error: this side closes the connection.
    if (!decoder_.Feed({chunk, some.count})) return End(Io::Failed);
    while (auto next = decoder_.Next()) {
      if (dropNext_) {
        dropNext_ = false;
        continue;
      }
      // A connection nobody reads (a handle that only writes) keeps the newest messages
      // only, as the device keeps a bounded queue for it.
      if (pending_.size() == kPendingMax) pending_.pop_front();
      pending_.push_back(std::move(*next));
    }
    return Io::Done;
  }

  // The connection is over: every later call reports it as closed. The socket is shut,
  // not closed, so that a wait on another thread never meets a reused descriptor.
  Io End(Io why) {
    if (!ended_.exchange(true)) socket_.Shutdown();
    return why;
  }
  bool Ended() const { return ended_.load(); }

  Io OutOfStepIf(bool partSent, Io why) {
    if (partSent) End(why);
    return why;
  }

  net::Socket socket_;
  net::Waker cancel_;
  net::Waker interrupt_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> interrupted_{false};
  std::mutex sending_;
  std::mutex receiving_;
  std::atomic<bool> ended_{false};
  bus_tcp::FrameDecoder decoder_;
  std::deque<std::vector<std::uint8_t>> pending_;  // whole messages not taken yet
  bool dropNext_ = false;  // the message that has begun to arrive is dropped when whole
};

}  // namespace

std::unique_ptr<Channel> ConnectTcp(const std::string& path, const std::string& busRoot) {
  const auto cookie = bus_tcp::ReadCookie(FsPath(busRoot));
  if (!cookie) return nullptr;
  // The cookie goes first, unframed: a server whose cookie differs closes the connection
  // without a byte, which the first receive or send then reports.
  net::Socket socket = bus_tcp::ConnectEntry(FsPath(path + std::string(bus_tcp::kSuffix)), *cookie,
                                             kConnectLimit);
  if (!socket.valid()) return nullptr;
  auto channel = std::make_unique<TcpChannel>(std::move(socket));
  if (!channel->ok()) return nullptr;
  return channel;
}

}  // namespace platform::vbus
