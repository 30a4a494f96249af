// What lands on a side of a card: the drawing commands as the printer took them, kept
// unread until the card leaves and its picture is drawn.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sim::printer {

enum class ItemKind { Text, Box, BarCode, DeviceText };

struct PrintItem {
  ItemKind kind = ItemKind::Text;
  std::vector<int> numbers;  // the command's integers in order (x, y first)
  std::string text;          // text or bar code data, as the command carried it
};

// A buffer of drawing commands. It keeps at most kMaxItems, so no peer can make the
// simulator grow without end; the rest are counted, and named on the card's text file.
struct ItemBuffer {
  static constexpr std::size_t kMaxItems = 4096;
  std::vector<PrintItem> items;
  std::size_t dropped = 0;

  void Add(PrintItem item) {
    if (items.size() < kMaxItems) {
      items.push_back(std::move(item));
    } else {
      ++dropped;
    }
  }
  void Add(const ItemBuffer& other) {
    for (const PrintItem& item : other.items) Add(item);
    dropped += other.dropped;
  }
  void Clear() { *this = {}; }
  std::size_t Count() const { return items.size() + dropped; }
};

struct PrintedSide {
  bool printed = false;            // a panel was printed or a text drawn on this side
  ItemBuffer mono;     // from the monochrome buffer and the device context
  ItemBuffer varnish;  // from the varnish buffer
  bool varnishWhole = false;       // varnish printed with an empty buffer covers the side
  std::vector<std::string> undrawable;  // printed, but no picture of it reaches us
};

}  // namespace sim::printer
