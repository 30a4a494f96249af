// The printer types the station can simulate, and the identification texts each answers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim::printer {

enum class Family { A, B, C };

struct PrinterModel {
  std::string_view type;  // "A1" ... "C2"
  int code;               // the three-digit model code
  Family family;
  bool dualSided;         // has a card flipper
  bool encoderByDefault;  // magnetic encoder fitted when the queue is created
  std::uint16_t firmwareChecksum;
  std::string_view firmware;
};

std::span<const PrinterModel> AllModels();
// Null when `type` names no model (case-sensitive, e.g. "B4").
const PrinterModel* FindModel(std::string_view type);

// Answer to "\eV\r". A and B printers carry their model code; C printers carry none
// (they identify themselves in the device ID only). A capital M appears exactly when an
// encoder is fitted: the host's encoder check looks for it anywhere in the text.
std::string OptionsText(const PrinterModel& model, bool encoderFitted);

// The IEEE 1284 device ID text, and the answer to "GETDEVICEID": two length bytes (high
// byte first, counting themselves and the text), the text, a terminating zero byte.
std::string DeviceIdText(const PrinterModel& model);
std::vector<std::uint8_t> DeviceIdAnswer(const PrinterModel& model);

}  // namespace sim::printer
