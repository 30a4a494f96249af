// Bar codes on a card side: the simulator's type numbers, and each drawn from the
// symbol the zint library encodes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "canvas.h"

namespace sim::printer::drawing {

struct BarCodeType {
  int number;              // the type number of the bar code command
  int symbology;           // zint's
  std::string_view name;   // as the card's text file names it
  bool matrix = false;     // 2-D: its height follows from its data, not the command
};

// The table, in type-number order.
std::span<const BarCodeType> BarCodeTypes();
const BarCodeType* FindBarCodeType(int number);

struct BarCodeStyle {
  double height = 100;    // bar height in dots (2-D symbols are as tall as they are wide)
  double module = 2;      // dots per narrowest bar or per module
  int quarterTurns = 0;   // clockwise, about the top left corner
  bool humanReadable = false;
};

struct BarCodeResult {
  std::optional<Extent> drawn;  // nullopt: nothing drawn
  std::string problem;          // why not, or what zint warned of
};

BarCodeResult DrawBarCode(Canvas& canvas, double x, double y, const BarCodeType& type,
                          std::string_view data, const BarCodeStyle& style);

}  // namespace sim::printer::drawing
