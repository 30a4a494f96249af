// The pictures of printed cards: ink where the commands drew, white elsewhere, and bar
// codes a decoder reads back.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "bus_client.h"

namespace printersim {
namespace {

// Prints cards on the simulated printers, then loads the PNG files they leave and examines the
// pixels. A test sends drawing commands and a print command, lets the card leave, and opens the
// numbered file through File and Picture. DarkIn measures ink inside a Rect, StrayOutside looks
// for anything drawn elsewhere, and Decode hands the file to an outside bar code reader. Excluding
// the right and bottom edges makes a Rect's area simply width times height, which the exact pixel
// counts rely on.
struct Rect {
  int left, top, right, bottom;  // right and bottom excluded
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class Picture {
 public:
  // On a missing or broken file cairo returns an error surface, not null, so ok() must be checked
  // before pixels are read.
  explicit Picture(const std::filesystem::path& png)
      : surface_(cairo_image_surface_create_from_png(png.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_.get()); }
  int height() const { return cairo_image_surface_get_height(surface_.get()); }
  std::uint32_t At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    // Rows are stride bytes apart, which may be more than width * 4. The mask drops the top byte,
    // leaving 0xRRGGBB. Coordinates are not checked against the picture.
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
  }
  bool Dark(int x, int y) const {
    const std::uint32_t p = At(x, y);
    // Dark means the three channels average below 100: a grey of 99 sums to 297 and counts, a grey
    // of 100 sums to 300 and does not.
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 100;
  }
  int DarkIn(const Rect& r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += Dark(x, y) ? 1 : 0;
    return n;
  }
  // Pixels inside the card's edge (clear of the outline and corners) that are not white
  // and lie in none of `drawn`.
  int StrayOutside(std::initializer_list<Rect> drawn) const {
    int n = 0;
    for (int y = 45; y < height() - 45; ++y)
      for (int x = 45; x < width() - 45; ++x) {
        bool inside = false;
        for (const Rect& r : drawn) inside = inside || r.Holds(x, y);
        // Compares with pure white instead of using Dark, so pale ink such as varnish counts as
        // stray too.
        if (!inside && At(x, y) != 0xFFFFFF) ++n;
      }
    return n;
  }

 private:
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
};

// What zbarimg reads in the picture, without its type prefix; empty when nothing.
std::string Decode(const std::filesystem::path& png) {
  // The quotes are needed because queue names, and so the paths, contain spaces. EAN-8 and UPC-A
  // are switched on so that the 8-digit and 12-digit cases are read as such.
  const std::string command = "zbarimg --quiet --raw -Sean8.enable -Supca.enable '" + png.string() + "' 2>/dev/null";
  // unique_ptr does not call its deleter on null, so pclose is skipped when popen fails.
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class CardPicture : public PrinterSim {
 protected:
  std::filesystem::path File(const std::string& queue, const std::string& name) {
    return bus / "printed" / queue / name;
  }
};

TEST_F(CardPicture, InkWhereTextBoxBarCodeAndDeviceTextWereDrawnAndWhiteElsewhere) {
  ASSERT_EQ(Ask(kB, "\x1bMI\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1bT 100 80 0 40 0 1 1 HELLO\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1b" "C 600 80 200 100 0 1\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1b" "C 600 300 200 100 6 1\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1b" "B 100 300 0 120 3 0 0 0 CARD42\r"), "OK");
  ASSERT_EQ(Draw(kB, GdiText(100, 500, "BY THE DRIVER")), 0u);
  ASSERT_EQ(Ask(kB, "\x1bI\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1bME\r"), "OK");

  // The file is opened only after ME, since a card's pictures are written when it leaves the
  // printer.
  const Picture front(File(kB, "card-0001-front.png"));
  ASSERT_TRUE(front.ok());
  EXPECT_EQ(front.width(), 1012);
  EXPECT_EQ(front.height(), 638);
  EXPECT_FALSE(std::filesystem::exists(File(kB, "card-0001-back.png")));

  // The two box areas follow exactly from their commands: x 600 plus width 200 gives 800, y 80
  // plus height 100 gives 180. The text areas are only generous bounds, as glyph sizes depend on
  // the font.
  const Rect text{100, 80, 260, 130}, filled{600, 80, 800, 180}, frame{600, 300, 800, 400},
      bars{100, 300, 500, 420}, driver{100, 500, 420, 545};
  EXPECT_GT(front.DarkIn(text), 200);
  // Equal to the full area, so a single light pixel in the filled box fails the test.
  EXPECT_EQ(front.DarkIn(filled), 200 * 100);
  // The fifth box parameter is the line thickness, with 0 for filled; 6 here makes rows 300 to 305
  // solid across the width.
  EXPECT_EQ(front.DarkIn({600, 300, 800, 306}), 200 * 6);  // the frame's top line...
  EXPECT_EQ(front.DarkIn({606, 306, 794, 394}), 0);        // ...and its empty inside
  EXPECT_GT(front.DarkIn(bars), 10000);
  EXPECT_GT(front.DarkIn(driver), 200);
  EXPECT_EQ(front.StrayOutside({text, filled, frame, bars, driver}), 0);
  EXPECT_EQ(Decode(File(kB, "card-0001-front.png")), "CARD42");
}

TEST_F(CardPicture, BarCodesReadBackAsTheirData) {
  struct Case {
    int type;
    const char* data;
  };
  // The numeric retail codes include their check digit, such as the final 7 of 5901234123457,
  // because the reader returns it as well.
  const Case cases[] = {
      {0, "Card 0042/a"},  {1, "CODE39 DATA"},     {2, "12345678"},  {3, "5901234123457"},
      {4, "96385074"},     {5, "036000291452"},    {6, "CODE93"},    {7, "A1234B"},
      {8, "https://station.example/card/0042"},
  };
  int card = 0;
  for (const Case& c : cases) {
    const std::string command = "\x1b" "B 150 150 " + std::to_string(c.type) + " 150 4 0 0 0 " + c.data + "\r";
    // Printing does not empty the drawing buffer. Without F, the second card would carry the first
    // bar code too.
    ASSERT_EQ(Ask(kB, "\x1b" "F\r"), "OK");
    ASSERT_EQ(Ask(kB, command), "OK");
    ASSERT_EQ(Ask(kB, "\x1bI\r"), "OK");
    ASSERT_EQ(Ask(kB, "\x1bME\r"), "OK");
    char name[32];
    // Every round ejects one printed card, so the file number rises with the loop, starting at
    // card-0001.
    std::snprintf(name, sizeof name, "card-%04d-front.png", ++card);
    EXPECT_EQ(Decode(File(kB, name)), c.data) << "type " << c.type;
  }
}

TEST_F(CardPicture, TestCardCarriesTheSerialNumberAsABarCode) {
  ASSERT_EQ(Ask(kB, "\x1b" "A 3\r"), "OK");
  EXPECT_EQ(Decode(File(kB, "card-0001-front.png")), Ask(kB, "\x1b%SERIE\r"));
}

TEST_F(CardPicture, TwoSidedPrintGivesTwoPictures) {
  ASSERT_EQ(Ask(kA, "\x1bT 100 100 0 60 0 0 1 FRONT\r"), "OK");
  ASSERT_EQ(Ask(kA, "\x1bI\r"), "OK");
  // Has to come after the front is printed and before the box is drawn, or FRONT would appear on
  // the back as well.
  ASSERT_EQ(Ask(kA, "\x1b" "F\r"), "OK");
  ASSERT_EQ(Ask(kA, "\x1bMF\r"), "OK");
  ASSERT_EQ(Ask(kA, "\x1b" "C 500 300 100 100 0 1\r"), "OK");
  ASSERT_EQ(Ask(kA, "\x1bI\r"), "OK");
  ASSERT_EQ(Ask(kA, "\x1bME\r"), "OK");
  EXPECT_EQ(Control(kA + " cards"),
            "ok 1 cards in printed/" + kA + ": card-0001-front.png card-0001-back.png card-0001.txt");

  const Picture front(File(kA, "card-0001-front.png")), back(File(kA, "card-0001-back.png"));
  ASSERT_TRUE(front.ok());
  ASSERT_TRUE(back.ok());
  const Rect text{100, 100, 320, 175}, box{500, 300, 600, 400};
  EXPECT_GT(front.DarkIn(text), 300);
  EXPECT_EQ(front.StrayOutside({text}), 0);
  EXPECT_EQ(back.DarkIn(box), 100 * 100);
  // Catches front text left in the buffer, just as the check on the front catches the box.
  EXPECT_EQ(back.StrayOutside({box}), 0);
}

TEST_F(CardPicture, VarnishIsALightOverlayAndRotationTurnsText) {
  ASSERT_EQ(Ask(kB, "\x1bvC 100 100 300 200 0 1\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1bT 700 100 0 40 1 0 1 TURNED\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1bI\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1bIV\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1bME\r"), "OK");
  const Picture front(File(kB, "card-0001-front.png"));
  ASSERT_TRUE(front.ok());
  // The varnish box spans x 100 to 400 and y 100 to 300, so this point is well inside it.
  const std::uint32_t varnish = front.At(250, 200);
  EXPECT_NE(varnish, 0xFFFFFFu);
  EXPECT_FALSE(front.Dark(250, 200));  // light: print under it would show
  // Turned a quarter clockwise about its top left corner: it runs down, left of x 700.
  EXPECT_GT(front.DarkIn({650, 100, 700, 300}), 200);
  // A turn the other way would run up from y 100, to the right of x 700, and leave ink here.
  EXPECT_EQ(front.DarkIn({700, 50, 1000, 100}), 0);
}

}  // namespace
}  // namespace printersim
