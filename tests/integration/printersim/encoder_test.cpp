// The magnetic encoder keeps the card's three tracks and reads them back.
#include <gtest/gtest.h>

#include "bus_client.h"
#include "printer/utf16.h"

namespace printersim {
namespace {

class Encoder : public PrinterSim {};

TEST_F(Encoder, WritesTracksAndReadsThemBack) {
  EXPECT_EQ(Ask(kA, "\x1b&L 1\r"), "CARD_NOT_IN_ENCODER");
  EXPECT_EQ(Ask(kA, "\x1b&B 1 JOHN DOE^1234\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b&B 2 1234567890=99\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b&E*\r"), "OK");
  EXPECT_EQ(StateField(kA, "card"), "encoder");
  EXPECT_EQ(Ask(kA, "\x1b&L 1\r"), "JOHN DOE^1234");
  EXPECT_EQ(Ask(kA, "\x1b&L 2\r"), "1234567890=99");
  EXPECT_EQ(Ask(kA, "\x1b&L 3\r"), "BLANK TRACK");
  // The same command through the widened encoding reads the same track.
  EXPECT_EQ(Command(kA, "\x1b&L 2\r", Encoding::Converted).Text(), "1234567890=99");
  EXPECT_EQ(Control(kA + " tracks"), "ok in-printer 1:\"JOHN DOE^1234\" 2:\"1234567890=99\" 3:blank");

  // Re-encoding one track leaves the others; the card keeps its tracks after printing.
  EXPECT_EQ(Ask(kA, "\x1b&B 3 555\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b&E*\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bI\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b&L 1\r"), "JOHN DOE^1234");
  EXPECT_EQ(Ask(kA, "\x1b&L 3\r"), "555");
  EXPECT_EQ(Ask(kA, "\x1bME\r"), "OK");
  EXPECT_EQ(Control(kA + " tracks"), "ok ejected 1:\"JOHN DOE^1234\" 2:\"1234567890=99\" 3:\"555\"");

  // A fresh card starts blank.
  EXPECT_EQ(Ask(kA, "\x1b&E*\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b&L 1\r"), "BLANK TRACK");
}

TEST_F(Encoder, RefusesWhatTheTracksCannotHold) {
  const struct {
    const char* command;
    const char* answer;
  } cases[] = {
      {"\x1b&B 1 lower\r", "INVALID MAGNETIC DATA"},
      {"\x1b&B 1 %START\r", "INVALID MAGNETIC DATA"},
      {"\x1b&B 2 12:34\r", "OK"},  // the card's own set is wider than the host checks
      {"\x1b&B 2 12A4\r", "INVALID MAGNETIC DATA"},
      {"\x1b&B 2\r", "INVALID MAGNETIC DATA"},
      {"\x1b&B 4 123\r", "PARAMETERS ERROR"},
      {"\x1b&D 1 100\r", "PARAMETERS ERROR"},
      {"\x1b&D 4 75\r", "PARAMETERS ERROR"},
      {"\x1b&C 2\r", "PARAMETERS ERROR"},
      {"\x1b&L 0\r", "PARAMETERS ERROR"},
      {"\x1b&B 1 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r", "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(Ask(kB, c.command), c.answer) << c.command;

  // Lower density, fewer characters: 76 at 210 bpi, 27 at 75 bpi.
  const std::string t1(30, 'A');
  EXPECT_EQ(Ask(kB, "\x1b&B 1 " + t1 + "\r"), "OK");
  ASSERT_EQ(Ask(kB, "\x1b&D 1 75\r"), "OK");
  EXPECT_EQ(Ask(kB, "\x1b&B 1 " + t1 + "\r"), "INVALID MAGNETIC DATA");
  EXPECT_EQ(Ask(kB, "\x1b!V 22\r"), "P22=0");
  ASSERT_EQ(Ask(kB, "\x1b&C 1\r"), "OK");
  EXPECT_EQ(Ask(kB, "\x1b!V 22\r"), "P22=1");
  ASSERT_EQ(Ask(kB, "\x1b&R\r"), "OK");
  EXPECT_EQ(Ask(kB, "\x1b!V 22\r"), "P22=0");
  EXPECT_EQ(Ask(kB, "\x1b&B 1 " + t1 + "\r"), "OK");
}

TEST_F(Encoder, PrinterWithoutEncoder) {
  for (const char* command : {"\x1b&E*\r", "\x1b&B 1 A\r", "\x1b&L 1\r", "\x1b&D 1 75\r", "\x1b&R\r"}) {
    EXPECT_EQ(Ask(kC, command), "MAG_ENCODER_MISSING_OR_CARD_JAM") << command;
  }
}

TEST_F(Encoder, PassThroughTextsEncodeTheCard) {
  EXPECT_EQ(Draw(kA, GdiText(0, 0, "~C0&B 3 1234=5678")), 0u);
  EXPECT_EQ(Draw(kA, GdiText(0, 0, "~C0&B 1 PASS THRU")), 0u);
  EXPECT_EQ(Draw(kA, GdiText(10, 20, "Hello")), 0u);
  EXPECT_EQ(Control(kA + " tracks"), "ok in-printer 1:\"PASS THRU\" 2:blank 3:\"1234=5678\"");
  EXPECT_EQ(StateField(kA, "drawn"), "1");

  EXPECT_EQ(Draw(kA, Bytes{1, 2, 3}), 87u);  // no room for the position
  ASSERT_EQ(Control(kA + " gdi fail 6"), "ok gdi fail 6");
  EXPECT_EQ(Draw(kA, GdiText(0, 0, "~C0&B 2 1")), 6u);
  ASSERT_EQ(Control(kA + " gdi ok"), "ok gdi ok");

  // Drawing records into the job; the encoder's complaint shows in the printer's state.
  EXPECT_EQ(Draw(kA, GdiText(0, 0, "~C0&B 2 ABC")), 0u);
  EXPECT_EQ(StateField(kA, "error"), "\"INVALID");
}

}  // namespace
}  // namespace printersim
