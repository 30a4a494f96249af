// A client of the simulator's control socket: one command line out, one answer line
// back. `station-sim ctl` is built on it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "bus/unix_socket.h"

namespace sim::bus {

class ControlClient {
 public:
  static std::optional<ControlClient> Connect(const std::filesystem::path& path,
                                              std::string& error);
  // The answer line without its newline; nullopt when the simulator has gone.
  std::optional<std::string> Ask(const std::string& line);

 private:
  explicit ControlClient(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
  std::string pending_;
};

}  // namespace sim::bus
