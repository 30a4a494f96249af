// One HID device on the bus: a SOCK_SEQPACKET socket at hid/VVVV_PPPP whose every
// connection is a handle. Output reports go to the handler; input reports go to every
// open connection without blocking (a connection whose queue is full loses the report).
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

#include "bus/unix_socket.h"
#include "reader/fault.h"

namespace sim::bus {

class HidEndpoint {
 public:
  // Runs on the endpoint's thread, one output report at a time.
  using Handler = std::function<std::vector<reader::Outgoing>(const reader::Report&)>;

  HidEndpoint(std::filesystem::path path, Handler handler);
  ~HidEndpoint();
  HidEndpoint(const HidEndpoint&) = delete;
  HidEndpoint& operator=(const HidEndpoint&) = delete;

  // Plugging in: creates the socket file and serves it.
  bool Open(std::string& error);
  // Unplugging: closes every connection and removes the socket file.
  void Close();
  bool IsOpen() const { return thread_.joinable(); }

  // Queues an input report; reports leave in the order queued, none before its delay.
  void Send(const reader::Report& report, std::chrono::milliseconds delay = {});

  // Input reports lost on connections that read (a full queue); a connection that has
  // never read, as a write handle, is not counted.
  unsigned long Lost() const { return lost_; }
  unsigned long Connections() const { return connections_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Scheduled {
    Clock::time_point due;
    reader::Report report;
    int lastFd = -1;  // the connection served after all others, if any
  };

  struct Client {
    Fd fd;
    int unreadAfterSend = 0;  // what the peer had not read right after the last send
    bool reads = false;       // the peer has been seen to read
    bool Reads();  // before a send
    void Sent();   // after a send that went through
  };

  void Run();
  // Lock held. `lastFd`: the connection that gets the report after every other one.
  void Schedule(const reader::Report& report, std::chrono::milliseconds delay, int lastFd = -1);
  void SendDue(std::vector<Client>& clients);

  std::filesystem::path path_;
  Handler handler_;
  std::optional<Listener> listener_;
  WakePipe wake_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<Scheduled> queue_;  // due times never decrease
  bool accepting_ = false;       // Send() queues only while plugged in
  std::atomic<unsigned long> lost_{0};
  std::atomic<unsigned long> connections_{0};
};

}  // namespace sim::bus
