// Everything one simulated printer remembers: its model, card path, encoder, supplies,
// settings and counters. A value type; the command language works on it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "card_path.h"
#include "mag_encoder.h"
#include "print_items.h"
#include "printer_models.h"

namespace sim::printer {

struct PrintSettings {
  int monoIntensity = 5;
  int hologramIntensity = 5;
  int offsetX = 0;
  int offsetY = 0;
  int offsetBX = 0;
  int offsetBY = 0;
  int endOfPrint = 0;
  int feedingMode = 0;
  int headResistance = 1500;
  int relativeX = 0;
  int relativeY = 0;
  std::array<int, 5> colourContrast{5, 5, 5, 5, 5};  // Y M C K O
  std::array<int, 4> intensityLevel{5, 5, 5, 5};
};

struct PrinterState {
  explicit PrinterState(const PrinterModel& printerModel, int serial);

  // Operating parameter 1 to 23 (the "\e!V" numbering); nullopt outside.
  std::optional<int> OperatingParameter(int number) const;

  // The answer of the USB status device to "\eE 2\r": 0x15 and a decimal number when
  // the printer is ready, 0x10 and an error text when it is not.
  std::vector<std::uint8_t> StatusAnswer() const;
  // The condition the status device reports; empty when ready.
  std::string_view Condition() const;
  // Keeps a command for the state report, forgetting the oldest beyond the limit.
  void Remember(std::string command);

  static constexpr std::size_t kRememberedCommands = 16;

  const PrinterModel* model;
  int serial;
  CardPath path;
  MagEncoder encoder;
  bool ribbonIn = true;
  bool headOpen = false;
  PrintSettings settings;
  PrintSettings savedSettings;
  int statusCode = 0;  // number reported by a ready status device

  ItemBuffer monoBuffer;     // texts, boxes and bar codes waiting to print
  ItemBuffer varnishBuffer;  // the same for the varnish panel
  int panelsPrinted = 0;

  int cleaningInterval = 1000;  // prints between cleanings
  int cleaningPasses = 1;
  int sinceCleaning = 0;

  int drawnTexts = 0;  // texts drawn on the device context (not pass-through)
  std::string lastDrawn;
  ItemBuffer deviceTexts;  // drawn with no card in the path: for the next one

  std::deque<std::string> lastCommands;  // shown escaped, newest last
  std::string lastError;
};

}  // namespace sim::printer
