// The simulated reader station: one HID reader with its firmware and device models on
// the bus, a CH375 reader over the same card, and the control commands that plug, unplug,
// present cards and inject faults.
#pragma once

#include <chrono>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus/hid_endpoint.h"
#include "ch375/ch375_endpoint.h"
#include "ch375/plx_firmware.h"
#include "reader/firmware.h"

namespace sim {

struct StationOptions {
  std::filesystem::path bus;
  std::uint16_t productId = 0x5678;
  std::optional<std::filesystem::path> cardDump;
  bool readerPlugged = true;
  Bytes psamPin{0x90, 0x71};  // the PIN of every PSAM module, as its VERIFY carries it
  bool ch375Plugged = false;  // the CH375 reader, on the same card
  bus::Forms forms;           // socket files, TCP port files or both
};

// Longest answer delay the control command sets (below the libraries' answer limit).
constexpr unsigned long kMaxAnswerDelayMs = 2000;

class Station {
 public:
  explicit Station(StationOptions options);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Creates hid/ under the bus directory, loads the card dump, plugs the reader in.
  bool Start(std::string& error);
  void Stop();

  // One control line (its first word is not "printer"); the answer line.
  std::string Control(const std::vector<std::string>& words);

 private:
  using Words = std::vector<std::string>;
  struct Command {
    const char* name;
    const char* usage;
    std::string (Station::*run)(const Words& args);
  };
  static const Command kCommands[];

  std::string Help(const Words& args);
  std::string Ping(const Words& args);
  std::string Status(const Words& args);
  std::string Reader(const Words& args);
  std::string M1(const Words& args);
  std::string Cpu(const Words& args);
  std::string Psam(const Words& args);
  std::string Apdu(const Words& args);
  std::string SetFault(const Words& args);
  std::string Account(const Words& args);
  // The issuing card's and the PSAM's own commands (station_cards.cpp); firmware lock held.
  std::string CpuModel(const Words& args);
  std::string PsamModel(const Words& args);
  void ApplyPsamPin();
  std::string Delay(const Words& args);
  static std::string Usage(const char* name);  // the error line with a command's usage
  std::string Ch375(const Words& args);

  void Notify(std::uint8_t kind);  // firmware lock held

  StationOptions options_;
  std::mutex mutex_;  // guards firmware_ and ch375Firmware_
  reader::Firmware firmware_;
  std::chrono::milliseconds answerDelay_{0};  // added to every answer; guarded by mutex_
  bus::HidEndpoint endpoint_;
  ch375::PlxFirmware ch375Firmware_;
  std::atomic<int> ch375DelayMs_{0};  // every CH375 driver call answers this much later
  ch375::Ch375Endpoint ch375Endpoint_;
};

std::vector<std::string> SplitWords(const std::string& line);

}  // namespace sim
