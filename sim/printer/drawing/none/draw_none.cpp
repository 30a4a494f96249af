// The build without the drawing component: no pictures, only the card's text file.
#include "printer/card_drawing.h"

namespace sim::printer {

bool DrawingAvailable() { return false; }

DrawingUse::DrawingUse() = default;
DrawingUse::~DrawingUse() = default;

SideDrawing DrawSide(const PrintedSide&, const std::filesystem::path&) {
  return {false, {"no picture: this station-sim was built without the drawing component"}};
}

}  // namespace sim::printer
