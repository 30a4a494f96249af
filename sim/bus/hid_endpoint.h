// One HID device on the bus: the entry hid/VVVV_PPPP, in the socket form, the TCP form
// or both, whose every connection is a handle. Output reports go to the handler; input
// reports go to every open connection without blocking (a connection whose queue is
// full loses the report), all of them before the next output report is read.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus/transport.h"
#include "reader/fault.h"

namespace sim::bus {

class HidEndpoint {
 public:
  // Runs on the endpoint's thread, one output report at a time.
  using Handler = std::function<std::vector<reader::Outgoing>(const reader::Report&)>;

  HidEndpoint(std::filesystem::path path, Forms forms, Handler handler);
  ~HidEndpoint();
  HidEndpoint(const HidEndpoint&) = delete;
  HidEndpoint& operator=(const HidEndpoint&) = delete;

  // Plugging in: creates the entry's files and serves them.
  bool Open(std::string& error);
  // Unplugging: closes every connection and removes the entry's files.
  void Close();
  bool IsOpen() const { return thread_.joinable(); }

  // Queues an input report; reports leave in the order queued, none before its delay.
  void Send(const reader::Report& report, std::chrono::milliseconds delay = {});

  // Input reports lost on connections that read (a full queue); a connection that has
  // never read, as a write handle, is not counted.
  unsigned long Lost() const { return lost_; }
  unsigned long Connections() const { return connections_; }

 private:
  struct Scheduled {
    Clock::time_point due;
    reader::Report report;
    const Connection* last = nullptr;  // the connection served after all others, if any
  };

  void Run();
  // Lock held. `last`: the connection that gets the report after every other one.
  void Schedule(const reader::Report& report, std::chrono::milliseconds delay,
                const Connection* last = nullptr);
  void SendDue(std::vector<Peer>& peers);

  std::filesystem::path path_;
  Handler handler_;
  Forms forms_;
  std::unique_ptr<Endpoint> endpoint_;
  net::Waker wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<Scheduled> queue_;  // due times never decrease
  bool accepting_ = false;       // Send() queues only while plugged in
  std::atomic<unsigned long> lost_{0};
  std::atomic<unsigned long> connections_{0};
};

}  // namespace sim::bus
