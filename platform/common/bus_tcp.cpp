/*
 * Frames messages with a length prefix, cuts them out of a stream again, and opens client
 * connections from a port file and a cookie. Incoming bytes take one of two paths: FrameDecoder
 * gathers whatever has arrived and hands out whole messages from the front, while ReceiveFrame
 * blocks for the length and then for the body. Both decode the length with LengthAt and refuse one
 * above kMaxMessage before using it. A client calls ConnectEntry first, because the cookie goes
 * out unframed ahead of the first frame.
 */
#include "platform/bus_tcp.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace platform::bus_tcp {
namespace {

std::uint32_t LengthAt(const std::uint8_t* p) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int. The bytes 00 01 00 00 give 256 on any host.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// At most `limit` bytes of a file; nullopt when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadSmallFile(const std::filesystem::path& path,
                                                       std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is asked for, so that an oversized file shows: with a limit of
  // 16, a longer file comes back as 17 bytes and ReadCookie's size test turns it down.
  std::vector<std::uint8_t> bytes(limit + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer ends in eof and fail, not bad, so its bytes are kept.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // Five digits at most keep the sum below 100000, so it cannot overflow before the range test.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> ReadPort(const std::filesystem::path& tcpFile) {
  // Five digits and a line feed. A longer file yields seven bytes, which ParsePort refuses by
  // length.
  const auto bytes = ReadSmallFile(tcpFile, 6);
  if (!bytes) return std::nullopt;
  return ParsePort(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

std::optional<Cookie> ReadCookie(const std::filesystem::path& bus) {
  const auto bytes = ReadSmallFile(bus / kCookieName, kCookieSize);
  if (!bytes || bytes->size() != kCookieSize) return std::nullopt;
  Cookie cookie;
  std::copy(bytes->begin(), bytes->end(), cookie.begin());
  return cookie;
}

void AppendFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> message) {
  const auto size = static_cast<std::uint32_t>(message.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.insert(out.end(), message.begin(), message.end());
}

bool FrameDecoder::Feed(std::span<const std::uint8_t> bytes) {
  if (broken_) return false;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  // Only the first length can be checked before Next() takes messages out; look at
  // every length now so that a bad one breaks the stream as soon as it is in.
  std::size_t at = 0;
  while (buffer_.size() - at >= kLengthSize) {
    const std::uint32_t length = LengthAt(buffer_.data() + at);
    if (length > kMaxMessage) {
      broken_ = true;
      return false;
    }
    at += kLengthSize + length;
    // An incomplete last body puts `at` past the end; leaving here keeps the unsigned subtraction
    // in the loop condition from wrapping.
    if (at > buffer_.size()) break;
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> FrameDecoder::Next() {
  if (broken_ || buffer_.size() < kLengthSize) return std::nullopt;
  const std::uint32_t length = LengthAt(buffer_.data());
  // A length of zero passes and gives an empty message, which is distinct from nullopt.
  if (buffer_.size() - kLengthSize < length) return std::nullopt;
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(kLengthSize);
  std::vector<std::uint8_t> message(begin, begin + static_cast<std::ptrdiff_t>(length));
  buffer_.erase(buffer_.begin(), begin + static_cast<std::ptrdiff_t>(length));
  return message;
}

net::Io SendFrame(const net::Socket& socket, std::span<const std::uint8_t> message,
                  std::chrono::milliseconds limit, const net::Waker* cancel) {
  if (message.size() > kMaxMessage) return net::Io::Failed;
  std::vector<std::uint8_t> frame;
  frame.reserve(kLengthSize + message.size());
  AppendFrame(frame, message);
  return net::SendAll(socket, frame, limit, cancel);
}

net::Io ReceiveFrame(const net::Socket& socket, std::vector<std::uint8_t>& message,
                     std::chrono::milliseconds limit, const net::Waker* cancel) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::uint8_t length[kLengthSize];
  if (const net::Io io = net::ReceiveExact(socket, length, limit, cancel); io != net::Io::Done) {
    return io;
  }
  const std::uint32_t size = LengthAt(length);
  // Tested before the buffer grows, so a peer's length cannot make it larger than kMaxMessage.
  if (size > kMaxMessage) return net::Io::Failed;
  message.assign(size, 0);
  auto left = limit;
  // A negative limit means no limit and is passed on as it is. Otherwise the body gets what the
  // length left over: 300 ms of 1000 spent leaves 700. The floor of zero matters, as a negative
  // remainder would wait forever.
  if (limit.count() >= 0) {
    left = std::max(std::chrono::milliseconds(0),
                    limit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
  }
  return net::ReceiveExact(socket, message, left, cancel);
}

net::Socket ConnectEntry(const std::filesystem::path& tcpFile, const Cookie& cookie,
                         std::chrono::milliseconds limit, net::Io* why) {
  net::Io ignored;
  net::Io& outcome = why ? *why : ignored;
  const auto port = ReadPort(tcpFile);
  if (!port) {
    outcome = net::Io::Failed;
    return {};
  }
  net::Socket socket = net::Connect(*port, limit, &outcome);
  if (!socket.valid()) return {};
  outcome = net::SendAll(socket, cookie, limit);
  if (outcome != net::Io::Done) return {};
  return socket;
}

}  // namespace platform::bus_tcp
