/*
 * Sets up a printer's starting state from its model and answers questions about it: numbered
 * settings, readiness and the status device's reply. Condition works out readiness from the head,
 * ribbon and cards, and StatusAnswer asks it on each call, so no stored ready flag can go stale.
 */
#include "printer_state.h"

#include <algorithm>
#include <string>

#include "printer_errors.h"

namespace sim::printer {

PrinterState::PrinterState(const PrinterModel& printerModel, int serialNumber)
    : model(&printerModel), serial(serialNumber) {
  encoder.fitted = printerModel.encoderByDefault;
  if (printerModel.family == Family::A) cleaningPasses = 5;  // fixed on these printers
}

std::optional<int> PrinterState::OperatingParameter(int number) const {
  const PrintSettings& s = settings;
  switch (number) {
    case 1: return s.monoIntensity;
    case 2: return s.hologramIntensity;
    case 3: return s.offsetX;
    case 4: return s.offsetY;
    case 5: return s.offsetBX;
    case 6: return s.offsetBY;
    case 7: return s.endOfPrint;
    case 8: return s.feedingMode;
    case 9: return s.headResistance;
    case 10: return s.relativeX;
    case 11: return s.relativeY;
    case 12: case 13: case 14: case 15: case 16:
      // Numbers 12 to 16 map to indexes 0 to 4, so 14 reads index 2, the C panel.
      return s.colourContrast[static_cast<std::size_t>(number - 12)];
    case 17: case 18: case 19: case 20:
      return s.intensityLevel[static_cast<std::size_t>(number - 17)];
    case 21: return encoder.direction;
    case 22: return encoder.coercivity;
    case 23: return encoder.standard;
    default: return std::nullopt;
  }
}

void PrinterState::Remember(std::string command) {
  lastCommands.push_back(std::move(command));
  while (lastCommands.size() > kRememberedCommands) lastCommands.pop_front();
}

// The first fault found wins, so an open head hides a missing ribbon. An empty feeder is no fault
// while a card is still in the path.
std::string_view PrinterState::Condition() const {
  if (headOpen) return errors::kHeadOpen;
  if (!ribbonIn) return errors::kOutOfRibbon;
  if (path.feeder <= 0 && !path.HasCard()) return errors::kOutOfCard;
  return {};
}

std::vector<std::uint8_t> PrinterState::StatusAnswer() const {
  const std::string_view condition = Condition();
  // An error text after 0x10, or the status number after 0x15.
  const std::string text = condition.empty() ? std::to_string(statusCode) : std::string(condition);
  // There is no closing zero byte: a ready printer with status code 0 answers 0x15 0x30.
  std::vector<std::uint8_t> answer(1 + text.size());
  answer[0] = condition.empty() ? 0x15 : 0x10;
  std::copy(text.begin(), text.end(), answer.begin() + 1);
  return answer;
}

}  // namespace sim::printer
