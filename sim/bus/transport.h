// The simulator's transport seam: every bus entry is served through an Endpoint, in the
// socket form (a Unix-domain socket file, where the system has them), the TCP form (a
// `<entry>.tcp` port file on 127.0.0.1, behind the bus cookie and length framing) or
// both. Whichever form a connection came by, the entry sees whole messages and sends
// whole messages; ServeRound runs one round of an entry's serving loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/bus_tcp.h"
#include "platform/net.h"

namespace sim::bus {

namespace net = platform::net;
using Clock = std::chrono::steady_clock;

// The forms a simulator serves its entries in.
struct Forms {
  bool socket = true;
  bool tcp = false;
  platform::bus_tcp::Cookie cookie{};  // what every TCP connection must open with
};
// Whether this build has the socket form at all.
bool SocketFormAvailable();

// Datagram entries carry messages; the control entry carries text lines, a stream.
enum class Framing { kMessages, kText };

// Longest message taken in whole (a 1024-byte command widened to UTF-16 fits); a longer
// one arrives as kTooLong, in either form.
inline constexpr std::size_t kMaxIncoming = 16384;
// Whole messages a TCP connection keeps for a peer that does not read; past that a
// message for it is dropped.
inline constexpr std::size_t kMaxQueued = 64;

struct Incoming {
  enum Kind { kMessage, kTooLong } kind = kMessage;
  std::vector<std::uint8_t> bytes;  // for kText: the bytes as they came
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual net::NativeHandle handle() const = 0;
  // True once the connection may carry messages (a TCP one: its cookie was right).
  virtual bool ready() const { return true; }
  // Something waits to go out: poll for writing too.
  virtual bool wantsWrite() const { return false; }
  // When the connection is dropped unless it becomes ready first.
  virtual std::optional<Clock::time_point> deadline() const { return std::nullopt; }
  // After poll found it readable (`hangUp`: or gone): takes in what came. False when the
  // connection is over (the peer went, a wrong cookie, a broken frame) and must go.
  virtual bool Read(bool hangUp, std::vector<Incoming>& in) = 0;
  // One whole message, never a part of one, without waiting for the peer. False when it
  // could not go (the peer's queue is full, or the peer went): it is lost for this peer.
  virtual bool Send(std::span<const std::uint8_t> message) = 0;
  // After poll found it writable; false when the peer went.
  virtual bool Flush() { return true; }
  // The peer has been seen to take what was sent (a handle that only writes never is):
  // a message lost on a connection that reads is a loss worth counting.
  virtual bool Reads() = 0;
};

// Listens for one form of one entry.
class Acceptor {
 public:
  virtual ~Acceptor() = default;
  virtual net::NativeHandle handle() const = 0;
  // A connection waiting, or nullptr.
  virtual std::unique_ptr<Connection> Accept() = 0;
  // Takes the entry's files away now (the destructor does, too).
  virtual void RemoveFiles() = 0;
};

// The socket file `path` (socket form); nullptr with `error` where it cannot be made.
std::unique_ptr<Acceptor> ListenSocketFile(const std::filesystem::path& path, Framing framing,
                                           std::string& error);
// `path` + ".tcp", written once the listener accepts and removed before it closes.
std::unique_ptr<Acceptor> ListenTcp(const std::filesystem::path& path, Framing framing,
                                    const platform::bus_tcp::Cookie& cookie, std::string& error);

// One entry in the forms asked for. Destroying it removes its files and closes its
// listeners (the TCP one's port file first); connections are the caller's.
class Endpoint {
 public:
  static std::unique_ptr<Endpoint> Open(const std::filesystem::path& path, const Forms& forms,
                                        Framing framing, std::string& error);
  const std::vector<std::unique_ptr<Acceptor>>& acceptors() const { return acceptors_; }
  // Unplugged while a serving loop may still hold it: nobody finds the entry from now on.
  void RemoveFiles() {
    for (const auto& acceptor : acceptors_) acceptor->RemoveFiles();
  }

 private:
  std::vector<std::unique_ptr<Acceptor>> acceptors_;
};

// A connection and the entry it came by (the caller's tag).
struct Peer {
  std::unique_ptr<Connection> connection;
  int tag = 0;
  std::string pending;  // text entries: a line begun
};

struct ServedEndpoint {
  Endpoint* endpoint;
  int tag = 0;
};

// One round of a serving loop: waits up to `limit` (or until `wake`, which it drains)
// for the listeners and connections; sends what waited to go, takes in what came and
// hands each message to `onMessage(index into peers, message)` in order, drops the
// connections that ended (or missed their deadline), then accepts new ones, which are
// appended. `onMessage` may send on any peer, but not add or remove one. False when the
// wait itself failed.
using MessageHandler = std::function<void(std::size_t peer, Incoming& message)>;
bool ServeRound(std::span<const ServedEndpoint> endpoints, std::vector<Peer>& peers,
                net::Waker& wake, std::chrono::milliseconds limit, const MessageHandler& onMessage);

// The bus folder's cookie: the one there, or a new random one written under another
// name and renamed into place (mode 0600 where the system has modes).
std::optional<platform::bus_tcp::Cookie> MakeCookie(const std::filesystem::path& bus,
                                                    std::string& error);

// A stream connection to the socket file `path` (the control client); invalid, with
// `error`, where there is none.
net::Socket ConnectSocketFile(const std::filesystem::path& path, std::string& error);

}  // namespace sim::bus
