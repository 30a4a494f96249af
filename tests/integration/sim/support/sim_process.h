// Test support: a station-sim process on a private bus directory, its control socket,
// and raw HID connections that speak 65-byte reports. One implementation per platform:
// Unix-domain sockets on Linux, the bus's loopback TCP form under Windows.
#pragma once

#include "bus_folder.h"
#include "command_run.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/net.h"

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using Report = std::array<std::uint8_t, 65>;

// Polls `condition` until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

class SimProcess {
 public:
  // Starts the simulator (path from STATION_SIM_PATH) with the extra arguments and
  // waits for its control socket and, unless --no-reader, its reader socket.
  explicit SimProcess(std::vector<std::string> extraArgs = {});
  // The same on a bus directory the caller owns (it stays when the simulator stops).
  SimProcess(std::vector<std::string> extraArgs, std::string busDir);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::string& Bus() const { return bus_; }
  std::string HidPath(const char* product = "5678") const;
  // One control line; the answer line without its newline ("" when the sim is gone).
  std::string Control(const std::string& line);
  // Ends the simulator and waits; its exit status (-1 when it ended on a signal or was
  // terminated).
  int Stop();

 private:
  void Launch(const std::vector<std::string>& extraArgs);

  std::string bus_;
  bool ownsBus_ = true;
  std::intptr_t process_ = -1;  // pid or process handle
  platform::net::Socket control_;
  std::string pending_;
};

class HidConnection {
 public:
  explicit HidConnection(const std::string& path);
  ~HidConnection();
  HidConnection(const HidConnection&) = delete;
  HidConnection& operator=(const HidConnection&) = delete;

  bool IsOpen() const { return socket_.valid(); }
  bool Send(const Report& report);
  // One input report, or nullopt after `timeoutMs` or when the device is gone.
  std::optional<Report> Receive(int timeoutMs = 3000);
  // Sends the request frame and returns the next report that is not a notification.
  std::optional<Report> Exchange(std::uint8_t command, const Bytes& payload = {});

 private:
  platform::net::Socket socket_;
};

Report RequestFrame(std::uint8_t command, const Bytes& payload);
// Data bytes of an answer frame (c - 2 bytes from byte 8).
Bytes AnswerData(const Report& answer);
bool AnswerChecks(const Report& answer);  // header, length check and checksum right
Bytes Hex(const std::string& text);
std::string ToHex(const Bytes& bytes);

// The simulator program under test, quoted for a shell command line.
std::string SimProgram();

}  // namespace simtest
