// A reader served over the TCP form of the bus inside the benchmark's own process, on
// both platforms: it checks each connection's cookie and answers every request report at
// once with a success frame, handed to every connection of the device, as the bus
// contract asks of a HID device.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/bus_tcp.h"
#include "platform/net.h"

namespace benchbus {

class TcpReaderDevice {
 public:
  // Makes `busRoot`/hid/1234_5678.tcp and `busRoot`/cookie; serves until destroyed.
  explicit TcpReaderDevice(const std::string& busRoot);
  ~TcpReaderDevice();
  TcpReaderDevice(const TcpReaderDevice&) = delete;
  TcpReaderDevice& operator=(const TcpReaderDevice&) = delete;

  bool ok() const { return ok_; }

 private:
  void Serve();

  platform::net::Socket listener_;
  platform::bus_tcp::Cookie cookie_{};
  platform::net::Waker stop_;
  bool ok_ = false;
  std::thread thread_;
};

}  // namespace benchbus
