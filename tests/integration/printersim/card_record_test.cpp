// The printed cards' pile: which cards get files, where each went, and that no drawing
// command changes the printer's answer. Holds in builds with and without pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bus_client.h"
#include "printer/card_drawing.h"
#include "printer/card_record.h"
#include "printer/printer_commands.h"

namespace printersim {
namespace {

class CardRecord : public PrinterSim {
 protected:
  std::filesystem::path Pile(const std::string& queue) { return bus / "printed" / queue; }
  std::string CardText(const std::string& queue, int card) {
    char name[32];
    std::snprintf(name, sizeof name, "card-%04d.txt", card);
    std::ifstream in(Pile(queue) / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(CardRecord, EachCardThatLeavesPrintedGetsItsFileAndSaysWhereItWent) {
  struct Case {
    std::vector<std::string> commands;
    const char* wentTo;
    const char* panels;
  };
  const Case cases[] = {
      {{"\x1bMI\r", "\x1bI\r", "\x1bME\r"}, "went to: output", "panels: front monochrome"},
      {{"\x1bMI\r", "\x1bIS 2\r", "\x1bMC\r"}, "went to: reject box", "panels: front colour panel 2"},
      {{"\x1bI\r", "\x1bR\r"}, "went to: reject box", "panels: front monochrome"},
      {{"\x1b" "A 2\r"}, "went to: output", "panels: front test card 2"},
      {{"PrintFile:badge.prn"}, "went to: output", "panels: front print file \"badge.prn\""},
  };
  int number = 0;
  for (const Case& c : cases) {
    for (const std::string& command : c.commands) ASSERT_EQ(Ask(kB, command), "OK") << command;
    ++number;
    const std::string text = CardText(kB, number);
    EXPECT_NE(text.find(c.wentTo), std::string::npos) << text;
    EXPECT_NE(text.find(c.panels), std::string::npos) << text;
    EXPECT_NE(text.find("back: not printed"), std::string::npos) << text;
  }
  EXPECT_NE(CardText(kB, 5).find("not drawn: front: print file \"badge.prn\": its contents"),
            std::string::npos);
}

TEST_F(CardRecord, CardsNeverPrintedOnLeaveNothingAndDoNotTakeANumber) {
  EXPECT_EQ(Ask(kA, "\x1bMI\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bME\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b&B 2 1234=5\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b&E*\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bMC\r"), "OK");
  EXPECT_EQ(Control(kA + " cards"), "ok 0 cards in printed/" + kA + ":");

  // The tracks go into the text file of a printed card, as encoded.
  EXPECT_EQ(Ask(kA, "\x1b&B 1 JOHN DOE\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b&E*\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bIV\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bME\r"), "OK");
  const std::string text = CardText(kA, 1);
  EXPECT_NE(text.find("track 1: \"JOHN DOE\"\ntrack 2: blank\ntrack 3: blank\n"), std::string::npos) << text;
  EXPECT_NE(text.find("panels: front varnish"), std::string::npos) << text;
}

TEST_F(CardRecord, DeviceContextTextsJoinTheCardInThePathOrTheNextOne) {
  EXPECT_EQ(Draw(kA, GdiText(50, 60, "WAITING")), 0u);  // no card yet
  EXPECT_EQ(Control(kA + " cards"), "ok 0 cards in printed/" + kA + ":");
  EXPECT_EQ(Ask(kA, "\x1bMI\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bMF\r"), "OK");
  EXPECT_EQ(Draw(kA, GdiText(50, 120, "ON THE BACK")), 0u);
  EXPECT_EQ(Ask(kA, "\x1bME\r"), "OK");
  const std::string text = CardText(kA, 1);
  // The first landed on the front at MI, the second on the back the flipper turned up.
  const bool drawn = sim::printer::DrawingAvailable();
  const char* front = drawn ? "front: card-0001-front.png\n" : "front: printed, no picture\n";
  const char* back = drawn ? "back: card-0001-back.png\n" : "back: printed, no picture\n";
  EXPECT_NE(text.find(front), std::string::npos) << text;
  EXPECT_NE(text.find(back), std::string::npos) << text;
  EXPECT_NE(text.find("panels: none"), std::string::npos) << text;
  EXPECT_EQ(StateField(kA, "printed"), "0");  // the counters know nothing of drawn texts
}

// Each answer is the one the printer gave before cards were drawn; the text file says
// what the picture leaves out.
TEST_F(CardRecord, BadDrawingCommandsKeepThePrintersAnswer) {
  struct Case {
    const char* command;
    const char* answer;
    const char* note;  // in card-0001.txt, or null
  };
  const Case cases[] = {
      {"\x1bT 1012 10 0 40 0 0 1 OFF\r", "INVALID_COORDINATES", nullptr},
      {"\x1bT 10 -1 0 40 0 0 1 OFF\r", "INVALID_COORDINATES", nullptr},
      {"\x1bT 900 100 0 80 0 0 1 A TEXT TOO WIDE\r", "OK", "text at 900,100 \"A TEXT TOO WIDE\": runs off the card"},
      {"\x1bT 10 10 9 3 45 0 5 X\r", "OK", "font 9 unknown, drawn in sans"},
      {"\x1bT 10 10 9 3 45 0 5 X\r", "OK", "height 3 unknown, drawn at 32 dots"},
      {"\x1bT 10 10 9 3 45 0 5 X\r", "OK", "rotation 45 unknown, drawn unturned"},
      {"\x1bT 10 10 9 3 45 0 5 X\r", "OK", "colour 5 unknown, drawn black"},
      {"\x1b" "C 900 500 300 300 2 1\r", "OK", "box at 900,500: runs off the card"},
      {"\x1b" "C 10 10 0 30 2 1\r", "OK", "box at 10,10: width and height must be above 0"},
      {"\x1b" "B 100 100 3 100 2 0 0 0 ABC\r", "OK", "EAN-13 cannot hold this data"},
      {"\x1b" "B 100 100 77 100 2 0 0 0 ABC\r", "OK", "no bar code type 77; not drawn"},
      {"\x1b" "B 100 100 0 100 2 0 0 0\r", "BARCODE_DATA_SYNTAX", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(Ask(kB, c.command), c.answer) << c.command;
  EXPECT_EQ(Ask(kB, "\x1bI\r"), "OK");
  EXPECT_EQ(Ask(kB, "\x1bME\r"), "OK");
  const std::string text = CardText(kB, 1);
  for (const Case& c : cases) {
    if (c.note && sim::printer::DrawingAvailable()) {
      EXPECT_NE(text.find(c.note), std::string::npos) << c.note << "\n" << text;
    }
  }
  EXPECT_EQ(text.find("OFF"), std::string::npos) << text;  // refused, so never in the buffer
}

// A peer that never clears the buffer cannot make the printer keep more than a buffer's
// worth; the answers stay OK and the text file counts what was not kept.
TEST(CardRecordLimits, BuffersKeepABoundedNumberOfCommands) {
  namespace sp = sim::printer;
  sp::PrinterState printer(*sp::FindModel("B4"), 1);
  const std::size_t extra = 5;
  for (std::size_t i = 0; i < sp::ItemBuffer::kMaxItems + extra; ++i) {
    ASSERT_EQ(sp::ExecuteCommand(printer, "\x1bT 10 10 0 40 0 0 1 X\r", false).text, "OK");
  }
  ASSERT_EQ(sp::ExecuteCommand(printer, "\x1bI\r", false).text, "OK");
  ASSERT_EQ(sp::ExecuteCommand(printer, "\x1bI\r", false).text, "OK");  // the buffer again
  ASSERT_EQ(sp::ExecuteCommand(printer, "\x1bME\r", false).text, "OK");
  const auto departures = printer.path.TakeDepartures();
  ASSERT_EQ(departures.size(), 1u);
  const sp::ItemBuffer& front = departures[0].card.sides[0].mono;
  EXPECT_EQ(front.items.size(), sp::ItemBuffer::kMaxItems);
  EXPECT_EQ(front.Count(), 2 * (sp::ItemBuffer::kMaxItems + extra));

  const std::filesystem::path pile = std::filesystem::temp_directory_path() /
                                     ("card_record_limits." + std::to_string(::getpid()));
  {
    sp::CardRecorder recorder(pile);
    ASSERT_TRUE(recorder.Record(departures[0], "Q"));
  }
  std::ifstream in(pile / "card-0001.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("not drawn: front: " + std::to_string(sp::ItemBuffer::kMaxItems + 2 * extra) +
                            " drawing commands beyond the 4096 a buffer keeps"),
            std::string::npos)
      << text.str();
  std::filesystem::remove_all(pile);
}

}  // namespace
}  // namespace printersim
