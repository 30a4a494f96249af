/*
 * Draws text, boxes and the card's shape on a cairo image surface and saves it as a PNG. Each
 * drawing method saves the cairo state, changes it and restores it, so colour, font and rotation
 * do not leak into the next call. Later shapes cover earlier ones, so the caller's order decides
 * what is on top. Text reports the area it covers after rotation, measured through DeviceExtent.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim::printer::drawing {
namespace {

constexpr double kCornerRadius = 38;  // 3.2 mm at 300 dots per inch
constexpr double kOutlineWidth = 2;

const char* FaceName(Face face) {
  switch (face) {
    case Face::Serif: return "DejaVu Serif";
    case Face::Mono: return "DejaVu Sans Mono";
    case Face::Sans: break;
  }
  return "DejaVu Sans";
}

void SetColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length: 0xC3 starts 2 bytes, 0xE9 starts 3, and
    // a stray 0x80 gives 0 and fails.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string ToUtf8(std::string_view bytes) {
  // The choice is made for the whole string. A lone 0xE9 at the end announces 3 bytes that are not
  // there, so it is read as Latin-1 and becomes 0xC3 0xA9.
  if (ValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

Extent DeviceExtent(cairo_t* cr, double w, double h) {
  double xs[4] = {0, w, 0, w};
  double ys[4] = {0, 0, h, h};
  // Rotation can make any corner the leftmost or topmost, so all four are mapped. A 30 by 10 box
  // at 100, 50 turned once covers 90 to 100 across and 50 to 80 down.
  for (int i = 0; i < 4; ++i) cairo_user_to_device(cr, &xs[i], &ys[i]);
  return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
          *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
}

Canvas::Canvas(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
      cr_(cairo_create(surface_)) {
  SetColour(cr_, kWhite);
  cairo_paint(cr_);
  // Pixel-sharp edges: bar codes must scan, and a box is a box.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// A cairo context keeps its first error and ignores later drawing, so one check after all the
// drawing is enough.
bool Canvas::ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

Extent Canvas::Text(double x, double y, std::string_view utf8, const TextStyle& style) {
  // cairo needs a terminated string, which a string_view does not promise.
  const std::string text(utf8);
  cairo_save(cr_);
  cairo_select_font_face(cr_, FaceName(style.face),
                         style.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         style.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, style.height);
  cairo_font_options_t* options = cairo_font_options_create();
  // Only glyphs are smoothed; the canvas itself draws with antialiasing off.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr_, options);
  cairo_font_options_destroy(options);

  cairo_font_extents_t font;
  cairo_font_extents(cr_, &font);
  cairo_text_extents_t ext;
  cairo_text_extents(cr_, text.c_str(), &ext);

  cairo_translate(cr_, x, y);
  cairo_rotate(cr_, style.quarterTurns * std::numbers::pi / 2);
  SetColour(cr_, style.colour);
  // cairo places text by its baseline, so moving down by the ascent puts the top left corner at x,
  // y.
  cairo_move_to(cr_, 0, font.ascent);
  cairo_show_text(cr_, text.c_str());
  // The minimums keep the line visible under small text: at height 8 it sits 2 dots below the
  // baseline and is 1 dot thick.
  const double underlineY = font.ascent + std::max(2.0, style.height / 12);
  if (style.underline) {
    cairo_rectangle(cr_, 0, underlineY, ext.x_advance, std::max(1.0, style.height / 16));
    cairo_fill(cr_);
  }
  // The text's box, from its top left corner: advance wide, ascent plus descent high.
  const Extent e = DeviceExtent(cr_, ext.x_advance, font.ascent + font.descent);
  cairo_restore(cr_);
  return e;
}

void Canvas::Box(double x, double y, double w, double h, double line, Colour colour) {
  cairo_save(cr_);
  SetColour(cr_, colour);
  if (line <= 0 || 2 * line >= std::min(w, h)) {
    cairo_rectangle(cr_, x, y, w, h);
  } else {
    // The outline as a frame: outer rectangle minus inner, so the line stays inside.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_rectangle(cr_, x + line, y + line, w - 2 * line, h - 2 * line);
  }
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Canvas::CardShape() {
  // A stroke lies half on each side of its path, so this inset keeps the whole outline within the
  // picture.
  const double inset = kOutlineWidth / 2;
  const double l = inset, t = inset, r = width_ - inset, b = height_ - inset;
  const double k = kCornerRadius;
  // Only builds the path, clockwise from the top right corner; cairo joins the arcs with straight
  // edges, and the caller fills or strokes it.
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, r - k, t + k, k, -std::numbers::pi / 2, 0);
  cairo_arc(cr_, r - k, b - k, k, 0, std::numbers::pi / 2);
  cairo_arc(cr_, l + k, b - k, k, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr_, l + k, t + k, k, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr_);
}

void Canvas::Outline() {
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  // Outside the rounded corners is no card: leave it grey like the outline.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(cr_, 0, 0, width_, height_);
  CardShape();
  cairo_set_source_rgb(cr_, 0.85, 0.85, 0.85);
  cairo_fill(cr_);
  // cairo_fill used up the path, so the shape is built again for the stroke.
  CardShape();
  cairo_set_source_rgb(cr_, 0.45, 0.45, 0.45);
  cairo_set_line_width(cr_, kOutlineWidth);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Canvas::Wash(Colour colour) {
  cairo_save(cr_);
  CardShape();
  SetColour(cr_, colour);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

bool Canvas::WritePng(const std::filesystem::path& file) {
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, file.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace sim::printer::drawing
