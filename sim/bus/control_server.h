// The simulator's control socket: SOCK_STREAM, one text command per line, one answer
// line per command. Commands run one at a time on the server's thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "bus/unix_socket.h"

namespace sim::bus {

class ControlServer {
 public:
  using Handler = std::function<std::string(const std::string& line)>;

  ControlServer(std::filesystem::path path, Handler handler);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool Start(std::string& error);
  void Stop();  // closes every connection and removes the socket file

 private:
  void Run();

  std::filesystem::path path_;
  Handler handler_;
  std::optional<Listener> listener_;
  WakePipe wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace sim::bus
