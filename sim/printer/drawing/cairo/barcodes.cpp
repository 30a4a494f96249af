/*
 * Encodes data with zint and paints the resulting vector symbol on a cairo canvas. A type is
 * looked up by number first, then DrawBarCode checks the length, encodes, has zint lay the symbol
 * out as shapes, and fills those shapes in black under one transformation. Failures before
 * painting return no extent and a reason; a zint warning still gives a drawn symbol, with the
 * warning beside its extent.
 */
#include "barcodes.h"

#include <zint.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>

namespace sim::printer::drawing {
namespace {

constexpr std::array kTypes{
    BarCodeType{0, BARCODE_CODE128, "Code 128"},
    BarCodeType{1, BARCODE_CODE39, "Code 39"},
    BarCodeType{2, BARCODE_C25INTER, "Interleaved 2 of 5"},
    BarCodeType{3, BARCODE_EANX, "EAN-13"},
    BarCodeType{4, BARCODE_EANX, "EAN-8"},
    BarCodeType{5, BARCODE_UPCA, "UPC-A"},
    BarCodeType{6, BARCODE_CODE93, "Code 93"},
    BarCodeType{7, BARCODE_CODABAR, "Codabar"},
    BarCodeType{8, BARCODE_QRCODE, "QR Code", true},
    BarCodeType{9, BARCODE_DATAMATRIX, "Data Matrix", true},
    BarCodeType{10, BARCODE_PDF417, "PDF417", true},
};

struct SymbolDelete {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// EAN-13 takes 12 or 13 digits and EAN-8 7 or 8 (the last digit then the check digit);
// zint's one EAN symbology tells them apart by length, so each type keeps to its own.
std::string LengthProblem(const BarCodeType& type, std::string_view data) {
  // Comparing the digit count with the size rejects other characters too: "12345678901a" has 12
  // characters but 11 digits.
  const auto digits = static_cast<std::size_t>(std::count_if(
      data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; }));
  if (type.number == 3 && (digits != data.size() || data.size() < 12 || data.size() > 13))
    return "EAN-13 takes 12 or 13 digits";
  if (type.number == 4 && (digits != data.size() || data.size() < 7 || data.size() > 8))
    return "EAN-8 takes 7 or 8 digits";
  return {};
}

}  // namespace

std::span<const BarCodeType> BarCodeTypes() { return kTypes; }

// The pointer leads into the constant table, so it stays valid and the caller must not free it; an
// unknown number gives nullptr.
const BarCodeType* FindBarCodeType(int number) {
  const auto it = std::find_if(kTypes.begin(), kTypes.end(),
                               [&](const BarCodeType& t) { return t.number == number; });
  return it == kTypes.end() ? nullptr : &*it;
}

BarCodeResult DrawBarCode(Canvas& canvas, double x, double y, const BarCodeType& type,
                          std::string_view data, const BarCodeStyle& style) {
  if (std::string problem = LengthProblem(type, data); !problem.empty()) return {std::nullopt, problem};
  std::unique_ptr<zint_symbol, SymbolDelete> symbol(ZBarcode_Create());
  if (!symbol) return {std::nullopt, "no memory for the symbol"};
  symbol->symbology = type.symbology;
  // zint pads 8 digits out to an EAN-13 unless told the last one is the check digit.
  if (type.number == 4 && data.size() == 8) symbol->symbology = BARCODE_EANX_CHK;
  symbol->scale = 0.5f;  // one vector unit per module
  // The height is given in modules because cairo_scale below multiplies it again: 100 dots at
  // module 2 become 50 here and 100 on the card.
  symbol->height = static_cast<float>(style.height / style.module);
  symbol->show_hrt = style.humanReadable ? 1 : 0;
  symbol->input_mode = DATA_MODE;
  const int encoded = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<int>(data.size()));
  // Codes below ZINT_ERROR are warnings, so drawing goes on and the text is returned at the end.
  if (encoded >= ZINT_ERROR) return {std::nullopt, symbol->errtxt};
  if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR) return {std::nullopt, symbol->errtxt};
  const zint_vector& vector = *symbol->vector;

  cairo_t* cr = canvas.cr();
  cairo_save(cr);
  // cairo applies the last transformation first: the symbol is scaled, turned about its own top
  // left corner, then moved to x, y.
  cairo_translate(cr, x, y);
  cairo_rotate(cr, style.quarterTurns * std::numbers::pi / 2);
  cairo_scale(cr, style.module, style.module);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const zint_vector_rect* r = vector.rectangles; r; r = r->next)
    cairo_rectangle(cr, r->x, r->y, r->width, r->height);
  for (const zint_vector_circle* c = vector.circles; c; c = c->next) {
    // Without a new sub-path cairo_arc would draw a line from the previous shape to this circle.
    cairo_new_sub_path(cr);
    cairo_arc(cr, c->x, c->y, c->diameter / 2, 0, 2 * std::numbers::pi);
  }
  for (const zint_vector_hexagon* h = vector.hexagons; h; h = h->next) {
    for (int k = 0; k < 6; ++k) {
      // Corners lie at 30, 90, 150 degrees and so on, which puts a point at the top and bottom and
      // upright sides left and right.
      const double angle = std::numbers::pi / 3 * k + std::numbers::pi / 6;
      const double hx = h->x + h->diameter / 2 * std::cos(angle);
      const double hy = h->y + h->diameter / 2 * std::sin(angle);
      k == 0 ? cairo_move_to(cr, hx, hy) : cairo_line_to(cr, hx, hy);
    }
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  for (const zint_vector_string* s = vector.strings; s; s = s->next) {
    const char* text = reinterpret_cast<const char*>(s->text);
    cairo_set_font_size(cr, s->fsize);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    // halign 1 is left, 2 right, otherwise centred: with x 50 and an advance of 20 the text starts
    // at 50, 30 or 40.
    const double left = s->halign == 1 ? s->x : s->halign == 2 ? s->x - ext.x_advance : s->x - ext.x_advance / 2;
    cairo_move_to(cr, left, s->y);
    cairo_show_text(cr, text);
  }
  // Must come before cairo_restore, while the symbol's own transformation still applies.
  const Extent e = DeviceExtent(cr, vector.width, vector.height);
  cairo_restore(cr);
  return {e, encoded > 0 ? std::string(symbol->errtxt) : std::string()};
}

}  // namespace sim::printer::drawing
