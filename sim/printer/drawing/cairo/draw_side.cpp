// How the simulator reads the drawing commands' numbers (docs/station-sim-printers.md
// has the same table for users). A number it does not know is drawn with the default and
// named in the card's text file; nothing is refused for drawing's sake.
//
//   T, vT  x y font height rotation style colour text
//          font 0 sans, 1 serif, 2 monospaced; height: em size in dots (8 to 638);
//          rotation: quarter turns clockwise, 0-3 or 0/90/180/270; style bits 1 bold,
//          2 italic, 4 underline; colour 1 black, 0 white.
//   C, vC  x y width height line colour        line 0: filled
//   B      x y type height module rotation readable (unused)
//          type: see BarCodeTypes(); height in dots (8 to 638), module 1 to 20 dots,
//          readable nonzero: the data printed under the bars.
//   device-context text: x y, top left corner, sans at 32 dots, black.
#include <string>

#include "barcodes.h"
#include "canvas.h"
#include "printer/card_drawing.h"

namespace sim::printer {
namespace {

using drawing::Canvas;
using drawing::Colour;
using drawing::Extent;

constexpr double kDefaultTextHeight = 32;
constexpr double kDefaultBarHeight = 100;
constexpr double kDefaultModule = 2;

class SideArtist {
 public:
  explicit SideArtist(Canvas& canvas) : canvas_(canvas) {}

  void Draw(const PrintItem& item, bool varnish) {
    varnish_ = varnish;
    subject_ = Subject(item);
    switch (item.kind) {
      case ItemKind::Text: Text(item); break;
      case ItemKind::Box: Box(item); break;
      case ItemKind::BarCode: BarCode(item); break;
      case ItemKind::DeviceText: DeviceText(item); break;
    }
  }
  std::vector<std::string>& notes() { return notes_; }

 private:
  static std::string Subject(const PrintItem& item) {
    std::string what;
    switch (item.kind) {
      case ItemKind::Text: what = "text"; break;
      case ItemKind::Box: what = "box"; break;
      case ItemKind::BarCode: what = "bar code"; break;
      case ItemKind::DeviceText: what = "device-context text"; break;
    }
    what += " at " + std::to_string(item.numbers.at(0)) + "," + std::to_string(item.numbers.at(1));
    if (!item.text.empty()) what += " \"" + drawing::ToUtf8(item.text) + "\"";
    return what;
  }
  void Note(const std::string& text) { notes_.push_back(subject_ + ": " + text); }

  Colour Ink(int value) {
    if (varnish_) return drawing::kVarnish;
    if (value == 0) return drawing::kWhite;
    if (value != 1) Note("colour " + std::to_string(value) + " unknown, drawn black");
    return drawing::kInk;
  }
  int QuarterTurns(int value) {
    switch (value) {
      case 0: return 0;
      case 1: case 90: return 1;
      case 2: case 180: return 2;
      case 3: case 270: return 3;
    }
    Note("rotation " + std::to_string(value) + " unknown, drawn unturned");
    return 0;
  }
  double Height(int value, double fallback, std::string_view what) {
    if (value >= 8 && value <= canvas_.height()) return value;
    Note(std::string(what) + " " + std::to_string(value) + " unknown, drawn at " +
         std::to_string(static_cast<int>(fallback)) + " dots");
    return fallback;
  }
  void CheckFits(const Extent& e) {
    if (!e.Inside(canvas_.width(), canvas_.height())) Note("runs off the card; drawn up to its edge");
  }

  void Text(const PrintItem& item) {
    const std::vector<int>& n = item.numbers;
    drawing::TextStyle style;
    switch (n[2]) {
      case 0: style.face = drawing::Face::Sans; break;
      case 1: style.face = drawing::Face::Serif; break;
      case 2: style.face = drawing::Face::Mono; break;
      default: Note("font " + std::to_string(n[2]) + " unknown, drawn in sans");
    }
    style.height = Height(n[3], kDefaultTextHeight, "height");
    style.quarterTurns = QuarterTurns(n[4]);
    if (n[5] < 0 || n[5] > 7) Note("style bits beyond 1, 2 and 4 of " + std::to_string(n[5]) + " ignored");
    style.bold = (n[5] & 1) != 0;
    style.italic = (n[5] & 2) != 0;
    style.underline = (n[5] & 4) != 0;
    style.colour = Ink(n[6]);
    CheckFits(canvas_.Text(n[0], n[1], drawing::ToUtf8(item.text), style));
  }

  void Box(const PrintItem& item) {
    const std::vector<int>& n = item.numbers;
    if (n[2] <= 0 || n[3] <= 0) {
      Note("width and height must be above 0; not drawn");
      return;
    }
    int line = n[4];
    if (line < 0) {
      Note("line " + std::to_string(line) + " unknown, drawn 1 dot wide");
      line = 1;
    }
    canvas_.Box(n[0], n[1], n[2], n[3], line, Ink(n[5]));
    CheckFits({static_cast<double>(n[0]), static_cast<double>(n[1]), static_cast<double>(n[0]) + n[2],
               static_cast<double>(n[1]) + n[3]});
  }

  void BarCode(const PrintItem& item) {
    const std::vector<int>& n = item.numbers;
    const drawing::BarCodeType* type = drawing::FindBarCodeType(n[2]);
    if (!type) {
      Note("no bar code type " + std::to_string(n[2]) + "; not drawn");
      return;
    }
    drawing::BarCodeStyle style;
    if (!type->matrix) style.height = Height(n[3], kDefaultBarHeight, "height");
    if (n[4] >= 1 && n[4] <= 20) {
      style.module = n[4];
    } else {
      Note("module " + std::to_string(n[4]) + " unknown, drawn " + std::to_string(static_cast<int>(kDefaultModule)) + " dots wide");
    }
    style.quarterTurns = QuarterTurns(n[5]);
    style.humanReadable = n[6] != 0;
    const drawing::BarCodeResult result = drawing::DrawBarCode(canvas_, n[0], n[1], *type, item.text, style);
    if (!result.drawn) {
      Note(std::string(type->name) + " cannot hold this data (" + result.problem + "); not drawn");
      return;
    }
    if (!result.problem.empty()) Note(std::string(type->name) + ": " + result.problem);
    CheckFits(*result.drawn);
  }

  void DeviceText(const PrintItem& item) {
    drawing::TextStyle style;
    style.colour = Ink(1);
    CheckFits(canvas_.Text(item.numbers[0], item.numbers[1], drawing::ToUtf8(item.text), style));
  }

  Canvas& canvas_;
  bool varnish_ = false;
  std::string subject_;
  std::vector<std::string> notes_;
};

}  // namespace

bool DrawingAvailable() { return true; }

SideDrawing DrawSide(const PrintedSide& side, const std::filesystem::path& png) {
  Canvas canvas(kPictureWidth, kPictureHeight);
  SideArtist artist(canvas);
  for (const PrintItem& item : side.mono.items) artist.Draw(item, false);
  if (side.varnishWhole) canvas.Wash({drawing::kVarnish.r, drawing::kVarnish.g, drawing::kVarnish.b, 0.15});
  for (const PrintItem& item : side.varnish.items) artist.Draw(item, true);
  canvas.Outline();
  SideDrawing result;
  result.notDrawn = std::move(artist.notes());
  if (!canvas.ok()) result.notDrawn.push_back("the picture could not be drawn");
  result.written = canvas.ok() && canvas.WritePng(png);
  if (!result.written) result.notDrawn.push_back("the picture could not be written");
  return result;
}

}  // namespace sim::printer
