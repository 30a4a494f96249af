// The card's road: feeding, printing, flipping, ejecting, and the supplies' errors.
#include <gtest/gtest.h>

#include "bus_client.h"

namespace printersim {
namespace {

// Drives single printers through their command language and follows one card from feeder to output
// or reject box. Commands go in through Ask, which returns the printer's answer, while StateField
// shows what they did to the card, the feeder and the counters. Control sets up supplies and
// faults beforehand. State carries over from one command to the next within a test, so the order
// of the lines matters.
class CardPathTest : public PrinterSim {};

TEST_F(CardPathTest, MovePrintEject) {
  EXPECT_EQ(StateField(kB, "feeder"), "100");
  EXPECT_EQ(Ask(kB, "\x1bMI\r"), "OK");
  EXPECT_EQ(StateField(kB, "card"), "print");
  EXPECT_EQ(StateField(kB, "feeder"), "99");
  EXPECT_EQ(Ask(kB, "\x1bT 10 20 0 1 0 12 1 JOHN DOE\r"), "OK");
  EXPECT_EQ(Ask(kB, "\x1bI\r"), "OK");
  EXPECT_EQ(Ask(kB, "\x1bMF\r"), "OK");
  EXPECT_EQ(StateField(kB, "side"), "back");
  EXPECT_EQ(Ask(kB, "\x1bIS 1\r"), "OK");
  EXPECT_EQ(Ask(kB, "\x1bMM 5 1\r"), "OK");
  // The second parameter 1 reverses the move, so 5 dots give -5.
  EXPECT_EQ(StateField(kB, "offset"), "-5");
  EXPECT_EQ(Ask(kB, "\x1bME\r"), "OK");
  EXPECT_EQ(StateField(kB, "card"), "none");
  EXPECT_EQ(StateField(kB, "printed"), "1");
  EXPECT_EQ(StateField(kB, "ejected"), "1");
  EXPECT_EQ(StateField(kB, "panels"), "2");
  EXPECT_EQ(Ask(kB, "\x1b!CC\r"), "       1");
  const std::string last = StateField(kB, "last");
  EXPECT_NE(last.find("\\eMI\\r|\\eT 10 20"), std::string::npos) << last;
  EXPECT_NE(last.find("\\eME\\r"), std::string::npos) << last;
}

TEST_F(CardPathTest, EmptyFeederGivesOutOfCard) {
  ASSERT_EQ(Control(kA + " feeder 0"), "ok feeder 0");
  EXPECT_EQ(Ask(kA, "\x1bMI\r"), "OUT OF CARD");
  EXPECT_EQ(Ask(kA, "\x1bI\r"), "OUT OF CARD");  // printing feeds a card itself
  EXPECT_EQ(Ask(kA, "\x1b&E*\r"), "OUT OF CARD");
  // The value is cut at the first space, leaving the opening quote and first word of "OUT OF
  // CARD".
  EXPECT_EQ(StateField(kA, "error"), "\"OUT");
  ASSERT_EQ(Control(kA + " feeder 1"), "ok feeder 1");
  EXPECT_EQ(Ask(kA, "\x1bI\r"), "OK");
  EXPECT_EQ(StateField(kA, "feeder"), "0");
  EXPECT_EQ(Ask(kA, "\x1bI\r"), "OK");  // the card in the path is printed again
}

TEST_F(CardPathTest, SupplyAndPathErrors) {
  struct Case {
    const char* control;
    const char* command;
    const char* answer;
  };
  // After a reset no card is in the path, yet "MM 0" gives a parameter error and "MM 3" a sequence
  // error: parameters are checked before the card. Literals are split after \x1b where the next
  // letter is a hex digit, such as A or B, which the escape would otherwise swallow.
  const Case cases[] = {
      {"head open", "\x1bMI\r", "PRINT HEAD OPEN"},
      {"head open", "\x1bI\r", "PRINT HEAD OPEN"},
      {"ribbon out", "\x1bI\r", "OUT OF RIBBON"},
      {"ribbon out", "\x1b" "A 2\r", "OUT OF RIBBON"},
      {"ribbon out", "\x1bMI\r", "OK"},  // moving needs no ribbon
      {"reset", "\x1bMF\r", "SEQUENCE ERROR"},  // nothing to flip
      {"reset", "\x1bMM 3\r", "SEQUENCE ERROR"},
      {"reset", "\x1bMM 0\r", "PARAMETERS ERROR"},
      {"reset", "\x1bMM 3 2\r", "PARAMETERS ERROR"},
      {"reset", "\x1bI 15\r", "PARAMETERS ERROR"},
      {"reset", "\x1bIH 2\r", "PARAMETERS ERROR"},
      {"reset", "\x1bT 2000 20 0 1 0 12 1 X\r", "INVALID_COORDINATES"},
      {"reset", "\x1bT 10 20 0 1 0 12 1\r", "TEXT_DATA_SYNTAX"},
      {"reset", "\x1bT 10 20 0 1\r", "PARAMETERS ERROR"},
      {"reset", "\x1b" "B 1 2 3 4 5 6 7 8\r", "BARCODE_DATA_SYNTAX"},
      {"reset", "\x1b+O 101\r", "PARAMETERS ERROR"},
      {"reset", "\x1b+C 11\r", "PARAMETERS ERROR"},
      {"reset", "\x1b" "ATM 2\r", "PARAMETERS ERROR"},
  };
  for (const Case& c : cases) {
    // Undoes the previous row. The accepted MI, for one, leaves a card in the path, and the MF
    // after it would then have something to flip.
    ASSERT_EQ(Control(kA + " reset"), "ok printer reset");
    if (std::string(c.control) != "reset") {
      ASSERT_EQ(Control(kA + " " + c.control).rfind("ok", 0), 0u);
    }
    EXPECT_EQ(Ask(kA, c.command), c.answer) << c.control << " / " << c.command;
  }
}

TEST_F(CardPathTest, FlipperOnlyOnDualSidedPrinters) {
  // With a card in place, the refusal below can only come from the missing flipper, not from an
  // empty path.
  ASSERT_EQ(Ask(kC, "\x1bMI\r"), "OK");
  EXPECT_EQ(Ask(kC, "\x1bMF\r"), "COMMAND ERROR");
  ASSERT_EQ(Ask(kA, "\x1bMI\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bMF\r"), "OK");
}

TEST_F(CardPathTest, ClearingThePathRejectsTheCard) {
  ASSERT_EQ(Ask(kA, "\x1bI\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bMC\r"), "OK");
  EXPECT_EQ(StateField(kA, "card"), "none");
  EXPECT_EQ(StateField(kA, "rejected"), "1");
  // The card did carry print, but one that goes to the reject box does not raise this counter.
  EXPECT_EQ(StateField(kA, "printed"), "0");
}

TEST_F(CardPathTest, MultipleCommandsRunInOrderAndStopAtTheFirstError) {
  EXPECT_EQ(Ask(kA, "\x1bM 3 MI;I;ME\r"), "OK");
  EXPECT_EQ(StateField(kA, "printed"), "1");
  EXPECT_EQ(Ask(kA, "\x1bM 2 MI;ME\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1bM 3 MI;ME\r"), "PARAMETERS ERROR");  // count does not match
  ASSERT_EQ(Control(kA + " feeder 0"), "ok feeder 0");
  // The feeder is empty, so +C 3 succeeds and MI fails. The value read back next shows that
  // commands before the failing one keep their effect.
  EXPECT_EQ(Ask(kA, "\x1bM 2 +C 3;MI\r"), "OUT OF CARD");
  EXPECT_EQ(Ask(kA, "\x1b!V 1\r"), "P1=3");
}

}  // namespace
}  // namespace printersim
