// The virtual device bus over loopback TCP, the parts both ends share: an entry's
// `<entry>.tcp` file holds its port; every connection opens with the 16 bytes of the bus
// folder's `cookie` file; then each message travels as a 32-bit little-endian length and
// the very bytes of the message in the socket form, 65,536 bytes at most.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/net.h"

namespace platform::bus_tcp {

inline constexpr std::size_t kCookieSize = 16;
inline constexpr std::uint32_t kMaxMessage = 65536;
inline constexpr std::size_t kLengthSize = 4;
// A server closes a connection that has not sent the cookie within this.
inline constexpr std::chrono::seconds kCookieLimit{5};
inline constexpr std::string_view kSuffix = ".tcp";
inline constexpr std::string_view kCookieName = "cookie";

using Cookie = std::array<std::uint8_t, kCookieSize>;

// The port a `.tcp` file's text names: decimal digits for 1 to 65535, optionally followed
// by one line feed; nullopt for anything else.
std::optional<std::uint16_t> ParsePort(std::string_view text);
std::optional<std::uint16_t> ReadPort(const std::filesystem::path& tcpFile);
// The bus folder's cookie; nullopt when the file is missing or does not hold 16 bytes.
std::optional<Cookie> ReadCookie(const std::filesystem::path& bus);

// Appends `message` framed. Precondition: at most kMaxMessage bytes.
void AppendFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> message);

// Cuts a received byte stream into messages, for a reader that cannot wait.
class FrameDecoder {
 public:
  // False once a length above kMaxMessage came: the stream is broken for good and the
  // connection must close.
  bool Feed(std::span<const std::uint8_t> bytes);
  // The next whole message, if one is in.
  std::optional<std::vector<std::uint8_t>> Next();
  bool broken() const { return broken_; }
  // Bytes of a message not whole yet (a peer that goes now cut it).
  bool partial() const { return !buffer_.empty(); }

 private:
  std::vector<std::uint8_t> buffer_;
  bool broken_ = false;
};

// Blocking forms for clients. SendFrame: Done or the net failure (Failed for a message
// above kMaxMessage, sending nothing). ReceiveFrame: one whole message within `limit`;
// Failed for a length above kMaxMessage; TimedOut, Closed or Cancelled after part of a
// frame leave the stream out of step, so the connection must close.
net::Io SendFrame(const net::Socket& socket, std::span<const std::uint8_t> message,
                  std::chrono::milliseconds limit, const net::Waker* cancel = nullptr);
net::Io ReceiveFrame(const net::Socket& socket, std::vector<std::uint8_t>& message,
                     std::chrono::milliseconds limit, const net::Waker* cancel = nullptr);

// Connects to the entry whose `.tcp` file is `tcpFile` and sends the cookie. Invalid
// when the file names no port, nobody listens, or the limit passes (`why`: Failed,
// Closed, TimedOut).
net::Socket ConnectEntry(const std::filesystem::path& tcpFile, const Cookie& cookie,
                         std::chrono::milliseconds limit, net::Io* why = nullptr);

}  // namespace platform::bus_tcp
