// A client of the simulator's control entry: one command line out, one answer line back,
// over `control` where it is there, else over `control.tcp`. `station-sim ctl` is built
// on it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/net.h"

namespace sim::bus {

class ControlClient {
 public:
  static std::optional<ControlClient> Connect(const std::filesystem::path& bus,
                                              std::string& error);
  // The answer line without its newline; nullopt when the simulator has gone.
  std::optional<std::string> Ask(const std::string& line);

 private:
  explicit ControlClient(platform::net::Socket socket) : socket_(std::move(socket)) {}
  platform::net::Socket socket_;
  std::string pending_;
};

}  // namespace sim::bus
