// An in-process CH375 driver: a list of device paths, handles that are counted, and a
// reader behind the driver calls whose answers the test scripts. Every driver call is
// recorded as the block that went in.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ch375.h"

namespace ch375test {

using Bytes = std::vector<std::uint8_t>;

class FakeCh375 final : public platform::Ch375Platform {
 public:
  struct Device {
    std::string path;
    bool opens = true;
  };

  bool InterfacePath(unsigned index, std::string& path) override;
  platform::Ch375Handle Open(const std::string& path) override;
  bool Close(platform::Ch375Handle handle) override;
  bool Control(platform::Ch375Handle handle, std::uint8_t* buffer, std::size_t inLength,
               std::size_t outLength, std::size_t& returned) override;

  // Present devices, in member-index order.
  std::vector<Device> devices{{"\\\\?\\usb#plx0", true}};
  bool listFails = false;

  // The reader: each request frame (command 7) is recorded; each read (command 6) takes
  // the next scripted answer, nullopt meaning the read fails; with none left it fails.
  std::deque<std::optional<Bytes>> answers;
  bool timeoutsFail = false;
  bool writeFails = false;
  // When set, answers every driver call itself instead of the reader above: the block
  // that comes back, or nullopt for a failed call.
  std::function<std::optional<Bytes>(const Bytes& block)> driver;

  // What happened.
  std::vector<Bytes> blocks;    // every driver call's input block
  std::vector<Bytes> requests;  // the request frames written
  std::vector<platform::Ch375Handle> handles;  // every handle the calls named
  unsigned resets = 0, opens = 0, closes = 0;
  std::set<platform::Ch375Handle> openHandles;

 private:
  std::optional<Bytes> Reader(const Bytes& block);
  platform::Ch375Handle next_ = 0x100;
};

// An answer frame with its check byte over status and data.
Bytes WithCheck(Bytes frame);

}  // namespace ch375test
