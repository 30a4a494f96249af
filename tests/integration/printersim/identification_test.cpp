// What each printer type says about itself, the queries, and the port's fault controls.
#include <gtest/gtest.h>

#include <algorithm>

#include "bus_client.h"
#include "printer/printer_models.h"

namespace printersim {
namespace {

class Identification : public PrinterSim {};

int CountOf(const std::string& text, char c) {
  return static_cast<int>(std::count(text.begin(), text.end(), c));
}

// For each model a queue named after its type is added over the control channel, and the options
// and the device ID are then asked through that queue. The loop stops at the first failed ASSERT,
// because the later steps index into the answers and need the queue to exist.
TEST_F(Identification, OptionsAndDeviceIdOfEveryType) {
  for (const auto& model : sim::printer::AllModels()) {
    const std::string queue = "Q " + std::string(model.type);
    ASSERT_EQ(Control("add " + queue + " " + std::string(model.type)), "ok added " + queue);
    SCOPED_TRACE(queue);

    const PortAnswer options = Command(queue, "\x1bV\r");
    ASSERT_EQ(options.status, 0u);
    ASSERT_LT(options.data.size(), 255u);
    const std::string text = options.Text();
    EXPECT_EQ(CountOf(text, 'M'), model.encoderByDefault ? 1 : 0) << text;
    EXPECT_FALSE(HoldsErrorText(text)) << text;
    // A and B printers are known by the first code found in the options text; C by none.
    for (const auto& other : sim::printer::AllModels()) {
      // The code is searched as plain digits anywhere in the text, so another model's code would
      // also count when it is only part of a longer number.
      const bool found = text.find(std::to_string(other.code)) != std::string::npos;
      // The models are compared by address, so both AllModels() calls must hand out the same
      // objects. With copies, an A or B model would not match itself here.
      const bool expected = &other == &model && model.family != sim::printer::Family::C;
      EXPECT_EQ(found, expected) << text << " / " << other.code;
    }

    const PortAnswer id = Query(queue, DeviceIdName());
    ASSERT_EQ(id.status, 0u);
    ASSERT_GT(id.data.size(), 2u);
    ASSERT_LT(id.data.size(), 255u);
    // The first two bytes hold the length, high byte first. It counts itself and the text but not
    // the closing zero: 00 2A is 42, which means 40 characters of text in an answer of 43 bytes.
    // The size check above keeps both reads and the iterator range below valid.
    const std::size_t length = static_cast<std::size_t>(id.data[0] << 8 | id.data[1]);
    const std::string idText(id.data.begin() + 2, id.data.end() - 1);
    EXPECT_EQ(length, idText.size() + 2);
    EXPECT_EQ(id.data.back(), 0);
    EXPECT_NE(idText.find("MDL:"), std::string::npos);
    EXPECT_NE(idText.find(std::to_string(model.code)), std::string::npos) << idText;
  }
}

TEST_F(Identification, EncoderRemovalTakesTheMOutOfTheOptions) {
  EXPECT_EQ(CountOf(Ask(kA, "\x1bV\r"), 'M'), 1);
  EXPECT_EQ(Control(kA + " encoder remove"), "ok encoder removed");
  EXPECT_EQ(CountOf(Ask(kA, "\x1bV\r"), 'M'), 0);
  // With the encoder removed, the same printer answers an encoding command with an error text
  // instead of OK.
  EXPECT_EQ(Ask(kA, "\x1b&L 1\r"), "MAG_ENCODER_MISSING_OR_CARD_JAM");
  EXPECT_EQ(Control(kA + " encoder fit"), "ok encoder fitted");
  EXPECT_EQ(CountOf(Ask(kA, "\x1bV\r"), 'M'), 1);
}

TEST_F(Identification, QueriesAnswerInTheFormsTheHostParses) {
  EXPECT_EQ(Ask(kA, "\x1b!CC\r"), "       0");
  // The literal is split because a hex escape takes every hex digit that follows: "\x1bA" would be
  // read as one escape, 0x1BA. C and B need the same split, V or M do not.
  ASSERT_EQ(Ask(kA, "\x1b" "A 1\r"), "OK");  // a test card counts as printed
  EXPECT_EQ(Ask(kA, "\x1b!CC\r"), "       1");
  EXPECT_EQ(Ask(kA, "\x1b" "CHECK\r"), "A303");
  EXPECT_EQ(Ask(kB, "\x1b" "CHECK\r"), "B414");

  ASSERT_EQ(Ask(kB, "\x1b+C 7\r"), "OK");
  // The 7 set by the command before is read back as number 1. Numbers run to 23, and 24 is
  // refused.
  EXPECT_EQ(Ask(kB, "\x1b!V 1\r"), "P1=7");
  EXPECT_EQ(Ask(kB, "\x1b!V 23\r"), "P23=0");
  EXPECT_EQ(Ask(kB, "\x1b!V 24\r"), "PARAMETERS ERROR");
  const std::string all = Ask(kB, "\x1b!V\r");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(all.rfind("P1=7 P2=", 0), 0u) << all;
  EXPECT_NE(all.find(" P23=0"), std::string::npos) << all;

  // Cleaning: A printers take one value, the others two; the answers differ by family.
  EXPECT_EQ(Ask(kA, "\x1b" "CLNCARD 500\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b" "CLNCARD 500 2\r"), "PARAMETERS ERROR");
  // The 1 is the test card printed earlier in this test, and the refused two-value command left
  // the 500 in place. After CLEAN below, the count is 0 again and the 500 stays.
  EXPECT_EQ(Ask(kA, "\x1b%CLN\r"), "imp:1 next cleaning at Prn:500 cards");
  EXPECT_EQ(Ask(kB, "\x1b" "CLNCARD 800 3\r"), "OK");
  EXPECT_EQ(Ask(kB, "\x1b%CLN\r"), "cleaning imp:0 next Prn:800 nb pass:3");
  ASSERT_EQ(Ask(kA, "\x1b" "CLEAN\r"), "OK");
  EXPECT_EQ(Ask(kA, "\x1b%CLN\r"), "imp:0 next cleaning at Prn:500 cards");
}

TEST_F(Identification, SuccessAnswersHoldNoErrorText) {
  const char* commands[] = {
      "\x1bV\r", "\x1b%SERIE\r", "\x1b%HEAD\r", "\x1b!V\r", "\x1b!CC\r", "\x1b" "CHECK\r",
      "\x1b%CLN\r", "\x1bMI\r", "\x1bT 10 20 0 1 0 12 1 JOHN DOE\r", "\x1b" "C 1 2 3 4 5 1\r",
      "\x1b" "B 1 2 3 4 5 6 7 8 12345\r", "\x1bI\r", "\x1bIS 2\r", "\x1bI 10\r", "\x1bIV 31\r",
      "\x1bIH 10\r", "\x1bMF\r", "\x1bMM 3\r", "\x1bMM 3 1\r", "\x1b+$C 4 5\r", "\x1b+$L 3 10\r",
      "\x1b+O 100\r", "\x1b+OYB 5\r", "\x1bME\r", "\x1b" "A\r", "\x1b!Z\r", "\x1bR\r", "\x1b!SA\r",
      "\x1bSDATA\r", "\x1b.\r", "\x1b&D 2 75\r", "\x1b&C 1\r", "\x1b&N 0\r", "\x1b&W 1\r",
      "\x1b&R\r", "\x1bM 2 MI;ME\r", "sendfile:card.prn", "\x1b$F\r", "\x1b$FP 3\r", "\x1bvF\r",
  };
  // The commands go to one printer in list order, so each meets the state left by those before it,
  // such as \x1bMI ahead of \x1bMF, \x1bMM and \x1bME.
  for (const char* command : commands) {
    const std::string answer = Ask(kA, command);
    EXPECT_FALSE(HoldsErrorText(answer)) << command
                                         << " -> " << answer;
  }
}

TEST_F(Identification, FamilyOnlyCommands) {
  EXPECT_EQ(Ask(kA, "\x1b+RO 1 12\r"), "COMMAND ERROR");
  EXPECT_EQ(Ask(kB, "\x1b+RO 1 12\r"), "OK");
  // The 12 sent above is reported under number 10 with its sign turned.
  EXPECT_EQ(Ask(kB, "\x1b!V 10\r"), "P10=-12");
  EXPECT_EQ(Ask(kB, "sendfile:x.prn"), "COMMAND ERROR");
  EXPECT_EQ(Ask(kB, "PrintFile:x.prn"), "OK");
  EXPECT_EQ(Ask(kA, "PrintFile:x.prn"), "COMMAND ERROR");
  EXPECT_EQ(Ask(kC, "\x1b+OB 5\r"), "COMMAND ERROR");  // no side B
}

TEST_F(Identification, PortFaultsAndArbitraryAnswers) {
  // This failure lasts until "port ok". A failed call carries its code in the status and no data.
  ASSERT_EQ(Control(kA + " port fail 1722"), "ok port fail 1722");
  PortAnswer failed = Command(kA, "\x1bV\r");
  EXPECT_EQ(failed.status, 1722u);
  EXPECT_TRUE(failed.data.empty());
  ASSERT_EQ(Control(kA + " port ok"), "ok port ok");
  EXPECT_EQ(Command(kA, "\x1bV\r").status, 0u);

  // Without a number the code is 31. It hits one call only, so the second call succeeds with no
  // "port ok" in between.
  ASSERT_EQ(Control(kA + " port fail-next"), "ok port fail-next 31");
  EXPECT_EQ(Command(kA, "\x1bV\r").status, 31u);
  EXPECT_EQ(Command(kA, "\x1bV\r").status, 0u);

  ASSERT_EQ(Control(kA + " next-answer OUT OF CARD and CHECK RIBBON"), "ok next answer set");
  EXPECT_EQ(Ask(kA, "\x1bMI\r"), "OUT OF CARD and CHECK RIBBON");
  EXPECT_EQ(StateField(kA, "card"), "none");  // the command did not run
  EXPECT_EQ(Ask(kA, "\x1bMI\r"), "OK");

  // The doubled backslashes leave the escapes for the simulator to decode. \x10 must stop after
  // two digits there, since the A and B that follow are hex digits too.
  ASSERT_EQ(Control(kA + " next-answer \\x10AB\\0CD"), "ok next answer set");
  const PortAnswer raw = Command(kA, "\x1bV\r");
  // The raw bytes are compared so that the zero in the middle and the one added at the end both
  // count.
  EXPECT_EQ(raw.data, (Bytes{0x10, 'A', 'B', 0, 'C', 'D', 0}));
}

}  // namespace
}  // namespace printersim
