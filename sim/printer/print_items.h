// What lands on a side of a card: the drawing commands as the printer took them, kept
// unread until the card leaves and its picture is drawn.
#pragma once

#include <string>
#include <vector>

namespace sim::printer {

enum class ItemKind { Text, Box, BarCode, DeviceText };

struct PrintItem {
  ItemKind kind = ItemKind::Text;
  std::vector<int> numbers;  // the command's integers in order (x, y first)
  std::string text;          // text or bar code data, as the command carried it
};

struct PrintedSide {
  bool printed = false;            // a panel was printed or a text drawn on this side
  std::vector<PrintItem> mono;     // from the monochrome buffer and the device context
  std::vector<PrintItem> varnish;  // from the varnish buffer
  bool varnishWhole = false;       // varnish printed with an empty buffer covers the side
  std::vector<std::string> undrawable;  // printed, but no picture of it reaches us
};

}  // namespace sim::printer
