// The simulator's control entry: one text command per line, one answer line per command,
// over the stream socket `control`, or over `control.tcp` where the lines follow the
// cookie unframed. Commands run one at a time on the server's thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bus/transport.h"

namespace sim::bus {

class ControlServer {
 public:
  using Handler = std::function<std::string(const std::string& line)>;

  ControlServer(std::filesystem::path path, Forms forms, Handler handler);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  bool Start(std::string& error);
  void Stop();  // closes every connection and removes the entry's files

 private:
  void Run();

  std::filesystem::path path_;
  Forms forms_;
  Handler handler_;
  std::unique_ptr<Endpoint> endpoint_;
  net::Waker wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace sim::bus
