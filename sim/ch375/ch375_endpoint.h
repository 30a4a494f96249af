// One CH375 reader on the bus: the entry ch375/<name>, in either form or both, whose every
// connection is a driver handle. Each message is one driver control call; its answer
// goes back on the same connection (or, for a reader that stays silent, nothing does).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "bus/transport.h"
#include "util/hex.h"

namespace sim::ch375 {

// How long a CH375 endpoint watches its listener and connections without blocking, so
// that what comes next is taken without a thread wake-up (a busy core meanwhile, none once
// the reader is idle). Zero: it always blocks.
struct Ch375Spin {
  // After a call or a new connection: the next call of a cycle.
  std::chrono::microseconds afterCall{0};
  // After a connection ends: the next cycle's new connection, which a host opens after
  // its pause between cycles.
  std::chrono::microseconds afterClose{0};
};

class Ch375Endpoint {
 public:
  // Runs on the endpoint's thread, one call at a time.
  using Handler = std::function<std::optional<Bytes>(const Bytes& block)>;

  Ch375Endpoint(std::filesystem::path path, bus::Forms forms, Handler handler, Ch375Spin spin = {});
  ~Ch375Endpoint();
  Ch375Endpoint(const Ch375Endpoint&) = delete;
  Ch375Endpoint& operator=(const Ch375Endpoint&) = delete;

  // Plugging in creates the entry's files; unplugging closes every connection and
  // removes them.
  bool Open(std::string& error);
  void Close();
  bool IsOpen() const { return thread_.joinable(); }
  unsigned long Connections() const { return connections_; }

 private:
  void Run();

  std::filesystem::path path_;
  Handler handler_;
  bus::Forms forms_;
  std::unique_ptr<bus::Endpoint> endpoint_;
  bus::net::Waker wake_;
  Ch375Spin spin_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> connections_{0};
};

}  // namespace sim::ch375
