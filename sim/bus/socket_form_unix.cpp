// The socket form on a system with Unix-domain sockets: SOCK_SEQPACKET entries whose
// one send is one message, and the SOCK_STREAM control socket.
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bus/transport.h"

namespace sim::bus {
namespace {

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int Fd(const net::Socket& socket) { return static_cast<int>(socket.native()); }

// Bytes sent on a connection that its peer has not read yet.
int Unread(int fd) {
  int bytes = 0;
  return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

bool SendText(int fd, std::span<const std::uint8_t> text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

class SocketConnection final : public Connection {
 public:
  SocketConnection(net::Socket socket, Framing framing)
      : socket_(std::move(socket)), framing_(framing) {}
  net::NativeHandle handle() const override { return socket_.native(); }

  bool Read(bool hangUp, std::vector<Incoming>& in) override {
    std::vector<std::uint8_t> buffer(kMaxIncoming);
    const int flags = MSG_DONTWAIT | (framing_ == Framing::kMessages ? MSG_TRUNC : 0);
    const ssize_t n = ::recv(Fd(socket_), buffer.data(), buffer.size(), flags);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // A zero-byte read is an empty message unless poll saw the peer go (or the stream end).
    if (n == 0 && (hangUp || framing_ == Framing::kText)) return false;
    if (static_cast<std::size_t>(n) > kMaxIncoming) {
      in.push_back({Incoming::kTooLong, {}});
      return true;
    }
    buffer.resize(static_cast<std::size_t>(n));
    in.push_back({Incoming::kMessage, std::move(buffer)});
    return true;
  }

  bool Send(std::span<const std::uint8_t> message) override {
    // Control answers are small and wait for the peer; messages never wait.
    if (framing_ == Framing::kText) return SendText(Fd(socket_), message);
    const bool sent = ::send(Fd(socket_), message.data(), message.size(),
                             MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(message.size());
    if (sent) {
      // The peer has read something when a send did not make more wait.
      const int before = unreadAfterSend_;
      unreadAfterSend_ = Unread(Fd(socket_));
      if (unreadAfterSend_ <= before) reads_ = true;
    }
    return sent;
  }

  // Or when less waits than was left after the last send.
  bool Reads() override {
    if (!reads_) reads_ = Unread(Fd(socket_)) < unreadAfterSend_;
    return reads_;
  }

 private:
  net::Socket socket_;
  Framing framing_;
  int unreadAfterSend_ = 0;  // what the peer had not read right after the last send
  bool reads_ = false;
};

// A listening socket bound to a path; the socket file goes away with it.
class SocketAcceptor final : public Acceptor {
 public:
  SocketAcceptor(net::Socket socket, std::filesystem::path path, Framing framing)
      : socket_(std::move(socket)), path_(std::move(path)), framing_(framing) {}
  ~SocketAcceptor() override {
    socket_.Close();
    RemoveFiles();
  }
  void RemoveFiles() override {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
    path_.clear();
  }
  net::NativeHandle handle() const override { return socket_.native(); }
  std::unique_ptr<Connection> Accept() override {
    // Control answers wait for their reader; messages never wait.
    const int flags = SOCK_CLOEXEC | (framing_ == Framing::kMessages ? SOCK_NONBLOCK : 0);
    const int fd = ::accept4(Fd(socket_), nullptr, nullptr, flags);
    if (fd < 0) return nullptr;
    return std::make_unique<SocketConnection>(net::Socket(fd), framing_);
  }

 private:
  net::Socket socket_;
  std::filesystem::path path_;
  Framing framing_;
};

}  // namespace

bool SocketFormAvailable() { return true; }

std::unique_ptr<Acceptor> ListenSocketFile(const std::filesystem::path& path, Framing framing,
                                           std::string& error) {
  sockaddr_un address;
  const std::string text = path.string();
  if (!SocketAddress(text, address)) {
    error = "socket path too long: " + text;
    return nullptr;
  }
  const int type = framing == Framing::kMessages ? SOCK_SEQPACKET : SOCK_STREAM;
  net::Socket socket(::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) {
    error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  std::error_code ec;
  if (std::filesystem::is_socket(path, ec)) {
    // A socket file left behind by a dead simulator is replaced; one that something
    // still listens on is not. Blocking, so that a live listener with a full backlog
    // still counts as live.
    net::Socket probe(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    if (::connect(Fd(probe), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      error = text + " is in use by a running simulator";
      return nullptr;
    }
    std::filesystem::remove(path, ec);
  }
  if (::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(Fd(socket), 16) != 0) {
    error = "bind " + text + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<SocketAcceptor>(std::move(socket), path, framing);
}

net::Socket ConnectSocketFile(const std::filesystem::path& path, std::string& error) {
  sockaddr_un address;
  const std::string text = path.string();
  if (!SocketAddress(text, address)) {
    error = "path too long: " + text;
    return {};
  }
  net::Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid() ||
      ::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot connect to " + text + ": " + std::strerror(errno);
    return {};
  }
  return socket;
}

}  // namespace sim::bus
