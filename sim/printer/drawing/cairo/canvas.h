// A card side being drawn: a cairo image surface of 1012 x 638 pixels, one per dot, and
// the few shapes the printer's commands need.
#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace sim::printer::drawing {

struct Colour {
  double r, g, b, a;
};
inline constexpr Colour kInk{0, 0, 0, 1};
inline constexpr Colour kWhite{1, 1, 1, 1};
inline constexpr Colour kVarnish{0.55, 0.75, 1.0, 0.35};  // light, so the print shows through

enum class Face { Sans, Serif, Mono };

struct TextStyle {
  Face face = Face::Sans;
  double height = 32;     // the font's em size, in dots
  int quarterTurns = 0;   // clockwise, about the text's top left corner
  bool bold = false;
  bool italic = false;
  bool underline = false;
  Colour colour = kInk;
};

// Where something drawn lies on the card, in dots (after rotation).
struct Extent {
  double left, top, right, bottom;
  bool Inside(double width, double height) const {
    return left >= 0 && top >= 0 && right <= width && bottom <= height;
  }
};

// Where the rectangle 0, 0, w, h of the current user space lies on the card.
Extent DeviceExtent(cairo_t* cr, double w, double h);

class Canvas {
 public:
  Canvas(int width, int height);  // white
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool ok() const;
  cairo_t* cr() { return cr_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Text with its top left corner at x, y. Returns where it lies.
  Extent Text(double x, double y, std::string_view utf8, const TextStyle& style);
  // A box outline `line` dots wide inside x, y, w, h; filled when line is 0.
  void Box(double x, double y, double w, double h, double line, Colour colour);
  // The card's edge: a thin line with rounded corners.
  void Outline();
  // A light wash over the whole card, inside its outline.
  void Wash(Colour colour);

  bool WritePng(const std::filesystem::path& file);

 private:
  void CardShape();
  int width_, height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// `bytes` as UTF-8: kept when it already is, else read as Latin-1.
std::string ToUtf8(std::string_view bytes);

}  // namespace sim::printer::drawing
