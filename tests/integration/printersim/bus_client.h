// A raw peer of the printers' sockets, and a fixture with a station on a private bus.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printer/printer_station.h"

namespace printersim {

using Bytes = std::vector<std::uint8_t>;

class SeqClient {
 public:
  explicit SeqClient(const std::filesystem::path& path);
  ~SeqClient();
  SeqClient(const SeqClient&) = delete;
  SeqClient& operator=(const SeqClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(const Bytes& message);
  // One message, or nullopt when none came within `timeoutMs`.
  std::optional<Bytes> Receive(int timeoutMs = 5000);

 private:
  int fd_ = -1;
};

enum class Encoding { Standard, Converted };

// The value name as the host's spooler hands it to the port.
Bytes StandardName(const std::string& command);
Bytes ConvertedName(const std::string& command);
Bytes DeviceIdName();

struct PortAnswer {
  std::uint32_t status = 0xFFFFFFFF;
  Bytes data;
  // The data up to its first zero byte.
  std::string Text() const;
};

// Texts of the host's error table: an answer holding any of them is a failure.
const std::vector<std::string>& HostErrorTexts();
bool HoldsErrorText(const std::string& text);

class PrinterSim : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One control line; "printer " is put in front.
  std::string Control(const std::string& line);
  PortAnswer Query(const std::string& queue, const Bytes& name);
  PortAnswer Command(const std::string& queue, const std::string& command,
                     Encoding encoding = Encoding::Standard);
  // The printer's answer text to a command sent in the standard encoding.
  std::string Ask(const std::string& queue, const std::string& command);
  // A device-context text message, and its status answer (0xFFFFFFFF for none).
  Bytes GdiText(std::int32_t x, std::int32_t y, const std::string& text);
  std::uint32_t Draw(const std::string& queue, const Bytes& message);
  // One field of "printer <queue> state" (the value after "key=").
  std::string StateField(const std::string& queue, const std::string& key);

  std::filesystem::path bus;
  std::unique_ptr<sim::printer::PrinterStation> station;
};

inline const std::string kA = "Card Printer A";
inline const std::string kB = "Card Printer B";
inline const std::string kC = "Card Printer C";

}  // namespace printersim
