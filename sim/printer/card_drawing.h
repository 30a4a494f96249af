// Drawing one printed side of a card as a picture. Two builds of this interface: the
// drawing component (sim/printer/drawing/cairo) and, where its libraries are missing,
// one that draws nothing (sim/printer/drawing/none). CMake picks one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "print_items.h"

namespace sim::printer {

inline constexpr int kPictureWidth = 1012;   // one pixel per dot
inline constexpr int kPictureHeight = 638;

struct SideDrawing {
  bool written = false;               // the PNG is at the path asked for
  std::vector<std::string> notDrawn;  // one line per command, or part, left out
};

// True when this build draws pictures at all.
bool DrawingAvailable();

// Each user of DrawSide holds one of these while it may draw; when the last one goes, the
// font and drawing libraries' caches are given back, so a leak checker sees none.
class DrawingUse {
 public:
  DrawingUse();
  ~DrawingUse();
  DrawingUse(const DrawingUse&) = delete;
  DrawingUse& operator=(const DrawingUse&) = delete;
};

// Draws `side` into a 1012 x 638 PNG at `png`. Never refuses a command: what cannot be
// drawn is left out and named in notDrawn.
SideDrawing DrawSide(const PrintedSide& side, const std::filesystem::path& png);

}  // namespace sim::printer
