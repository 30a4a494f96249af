// Client side of the virtual device bus (Linux): the folder named by CARDSTATION_VBUS,
// whose sockets stand for devices. Shared by every backend that reaches a device there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::vbus {

// The bus folder, or nullopt when CARDSTATION_VBUS is not set (read once per process).
const std::optional<std::string>& BusRoot();

// Whether `name` can be one folder or file name on the bus (a queue, a key component):
// not empty, not "." or "..", no '/' and no NUL.
bool UsableEntryName(std::string_view name);

// A 32-bit number of a bus message, which carries its numbers little-endian.
inline std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Names of the socket files in `folder`, sorted byte-wise; other files are left out.
std::vector<std::string> SocketEntries(const std::string& folder);

// One SOCK_SEQPACKET connection; closed on destruction. Sends never raise SIGPIPE.
// On failure of Connect, Send or Receive, errno tells why (EPIPE or ECONNRESET: the peer
// has gone; ETIMEDOUT: nothing arrived in time).
class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to the socket at `path`; false when nothing listens there.
  bool Connect(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // One message out. False when the peer has gone or the send failed.
  bool Send(const void* data, std::size_t length);
  // The same without waiting: false with errno EAGAIN when the peer's queue is full.
  bool SendNow(const void* data, std::size_t length);
  // One whole message in, waiting at most `timeoutMs` (negative: no limit). Nullopt on
  // failure, time-out or a closed peer.
  std::optional<std::vector<std::uint8_t>> Receive(int timeoutMs);
  // One whole message already waiting (for callers that poll fd() themselves, e.g.
  // together with a wake-up descriptor). Never blocks: nullopt when none is queued.
  std::optional<std::vector<std::uint8_t>> ReceiveNow();
  // Closes the connection now; safe on a closed one.
  void Close();

 private:
  bool WaitReadable(int timeoutMs) const;
  bool SendFlags(const void* data, std::size_t length, int flags);

  int fd_ = -1;
};

}  // namespace platform::vbus
