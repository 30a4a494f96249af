// The TCP form: a listener on 127.0.0.1 whose port is in `<entry>.tcp`, connections that
// open with the bus cookie and then carry length-framed messages (or, for the control
// entry, text lines).
#include <algorithm>
#include <deque>
#include <random>

#include "bus/transport.h"
#include "util/files.h"

namespace sim::bus {
namespace {

namespace tcp = platform::bus_tcp;

constexpr int kSendBuffer = 32 * 1024;

std::filesystem::path PortFile(const std::filesystem::path& path) {
  return path.parent_path() / (path.filename().string() + std::string(tcp::kSuffix));
}

bool SameCookie(const tcp::Cookie& a, const tcp::Cookie& b) {
  std::uint8_t difference = 0;  // every byte looked at, whatever the first difference
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

class TcpConnection final : public Connection {
 public:
  TcpConnection(net::Socket socket, Framing framing, const tcp::Cookie& cookie)
      : socket_(std::move(socket)),
        framing_(framing),
        expected_(cookie),
        deadline_(Clock::now() + tcp::kCookieLimit) {}

  net::NativeHandle handle() const override { return socket_.native(); }
  bool ready() const override { return verified_; }
  bool wantsWrite() const override { return !out_.empty() || dead_; }
  std::optional<Clock::time_point> deadline() const override {
    if (verified_) return std::nullopt;
    return deadline_;
  }

  bool Read(bool, std::vector<Incoming>& in) override {
    std::uint8_t buffer[16384];
    // A bounded helping per round, so that one busy peer does not starve the others.
    for (int round = 0; round < 16; ++round) {
      const net::Some some = net::ReceiveSome(socket_, buffer);
      if (some.io == net::Io::WouldBlock) return true;
      if (some.io != net::Io::Done) return false;
      if (!Take({buffer, some.count}, in)) return false;
    }
    return true;
  }

  bool Send(std::span<const std::uint8_t> message) override {
    if (!verified_ || dead_) return false;
    // Control answers wait for their reader, as on the control socket.
    if (framing_ == Framing::kMessages && out_.size() >= kMaxQueued) return false;
    std::vector<std::uint8_t> bytes;
    if (framing_ == Framing::kMessages) {
      if (message.size() > tcp::kMaxMessage) return false;
      bytes.reserve(tcp::kLengthSize + message.size());
      tcp::AppendFrame(bytes, message);
    } else {
      bytes.assign(message.begin(), message.end());
    }
    out_.push_back(std::move(bytes));
    Pump();
    return !dead_;
  }

  bool Flush() override {
    Pump();
    return !dead_;
  }

  bool Reads() override { return reads_; }

 private:
  bool Take(std::span<const std::uint8_t> bytes, std::vector<Incoming>& in) {
    if (!verified_) {
      const std::size_t n = std::min(bytes.size(), got_.size() - gotCount_);
      std::copy_n(bytes.begin(), n, got_.begin() + static_cast<std::ptrdiff_t>(gotCount_));
      gotCount_ += n;
      bytes = bytes.subspan(n);
      if (gotCount_ < got_.size()) return true;
      if (!SameCookie(got_, expected_)) return false;  // closed without a byte in answer
      verified_ = true;
    }
    if (bytes.empty()) return true;
    if (framing_ == Framing::kText) {
      in.push_back({Incoming::kMessage, {bytes.begin(), bytes.end()}});
      return true;
    }
    if (!decoder_.Feed(bytes)) return false;
    while (auto message = decoder_.Next()) {
      if (message->size() > kMaxIncoming) {
        in.push_back({Incoming::kTooLong, {}});
      } else {
        in.push_back({Incoming::kMessage, std::move(*message)});
      }
    }
    return true;
  }

  // Sends what waits, as far as the peer takes it; a message begun stays first in line
  // until its last byte went.
  void Pump() {
    while (!out_.empty() && !dead_) {
      const std::vector<std::uint8_t>& front = out_.front();
      const net::Some some =
          net::SendSome(socket_, std::span(front).subspan(sentOfFront_));
      if (some.io == net::Io::WouldBlock) {
        blocked_ = true;
        return;
      }
      if (some.io != net::Io::Done) {
        dead_ = true;
        return;
      }
      if (blocked_) reads_ = true;  // it went on after the peer's buffer was full
      sentOfFront_ += some.count;
      if (sentOfFront_ == front.size()) {
        out_.pop_front();
        sentOfFront_ = 0;
      }
    }
  }

  net::Socket socket_;
  Framing framing_;
  tcp::Cookie expected_;
  tcp::Cookie got_{};
  std::size_t gotCount_ = 0;
  bool verified_ = false;
  Clock::time_point deadline_;
  tcp::FrameDecoder decoder_;
  std::deque<std::vector<std::uint8_t>> out_;
  std::size_t sentOfFront_ = 0;
  bool blocked_ = false;
  bool reads_ = false;
  bool dead_ = false;
};

class TcpAcceptor final : public Acceptor {
 public:
  TcpAcceptor(net::Socket listener, std::filesystem::path portFile, Framing framing,
              const tcp::Cookie& cookie)
      : listener_(std::move(listener)), portFile_(std::move(portFile)), framing_(framing),
        cookie_(cookie) {}
  // The port file goes before the listener, so nobody finds a port nobody serves.
  ~TcpAcceptor() override {
    RemoveFiles();
    listener_.Close();
  }
  void RemoveFiles() override {
    std::error_code ec;
    if (!portFile_.empty()) std::filesystem::remove(portFile_, ec);
    portFile_.clear();
  }
  net::NativeHandle handle() const override { return listener_.native(); }
  std::unique_ptr<Connection> Accept() override {
    net::Socket socket = net::Accept(listener_);
    if (!socket.valid()) return nullptr;
    // A handle that never reads fills this, then the 64 whole messages kept here, and
    // loses the rest, as a HID handle loses reports past its input buffer.
    net::SetSendBuffer(socket, kSendBuffer);
    return std::make_unique<TcpConnection>(std::move(socket), framing_, cookie_);
  }

 private:
  net::Socket listener_;
  std::filesystem::path portFile_;
  Framing framing_;
  tcp::Cookie cookie_;
};

}  // namespace

std::unique_ptr<Acceptor> ListenTcp(const std::filesystem::path& path, Framing framing,
                                    const tcp::Cookie& cookie, std::string& error) {
  const std::filesystem::path portFile = PortFile(path);
  // A port file left by a simulator that still serves it is not taken over.
  if (const auto port = tcp::ReadPort(portFile)) {
    if (net::Connect(*port, std::chrono::milliseconds(500)).valid()) {
      error = portFile.string() + " is in use by a running simulator";
      return nullptr;
    }
  }
  net::Socket listener = net::Listen(0, error);
  if (!listener.valid()) return nullptr;
  const std::string text = std::to_string(net::LocalPort(listener)) + "\n";
  if (!WriteFileAtomic(portFile, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                       error)) {
    return nullptr;
  }
  return std::make_unique<TcpAcceptor>(std::move(listener), portFile, framing, cookie);
}

std::optional<tcp::Cookie> MakeCookie(const std::filesystem::path& bus, std::string& error) {
  if (auto cookie = tcp::ReadCookie(bus)) return cookie;
  const std::filesystem::path path = bus / tcp::kCookieName;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    error = path.string() + " does not hold " + std::to_string(tcp::kCookieSize) + " bytes";
    return std::nullopt;
  }
  tcp::Cookie cookie;
  std::random_device random;
  for (std::size_t i = 0; i < cookie.size(); i += 4) {
    const auto word = random();
    for (std::size_t j = 0; j < 4; ++j) cookie[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  const auto written = WriteBeside(path, cookie, true, error);
  if (!written) return std::nullopt;
  const std::filesystem::path& temp = *written;
  // Linked into place rather than renamed over, so that of two servers starting at once
  // one makes the cookie and the other uses it; a rename where links are missing.
  std::filesystem::create_hard_link(temp, path, ec);
  if (ec && !std::filesystem::exists(path)) {
    std::filesystem::rename(temp, path, ec);
    if (ec) {
      error = "cannot rename " + temp.string() + ": " + ec.message();
      std::filesystem::remove(temp, ec);
      return std::nullopt;
    }
  }
  std::filesystem::remove(temp, ec);
  auto made = tcp::ReadCookie(bus);
  if (!made) error = "cannot read back " + path.string();
  return made;
}

}  // namespace sim::bus
