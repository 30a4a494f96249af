// Every command export: its checks (nothing sent when they fail) and the exact text sent.
#include <gtest/gtest.h>

#include <functional>

#include "KRTPrinter.h"
#include "fake_spooler.h"

namespace printer_test {
namespace {

// Calls the command exports against a fake spooler and registry and compares the return value, the
// result code and the exact text that reached the spooler. Most tests are tables of CommandCase
// rows, each run by Check on a new FakeBackend, so no row sees what another one sent. The
// remaining tests set up the fake themselves: one feeds error answers and spooler failures through
// it, and the DualSided tests follow KRTPRNSetDualSided, which rewrites the queue's device mode
// instead of sending a command.
void* const h = FakeSpooler::Handle();
// Device types passed as the second argument, grouped by their hundreds digit. The choice matters
// in rows that expect code 60: FlipCard, for instance, works on A3 and B4 but is refused on B1 and
// C1.
constexpr int A1 = 301, A3 = 303, B1 = 411, B4 = 414, C1 = 521;

// One export call with its arguments fixed, and what it must produce. code and sent are
// independent: a null sent goes with a refusal such as code 10 or 60, but also with success when
// there is nothing to do, as in "MoveCard 0".
struct CommandCase {
  const char* what;
  // Receives the address of Check's result variable and must hand it to the export as its last
  // argument; otherwise the code comparison sees only the starting value.
  std::function<int(int*)> call;
  int code;          // expected result code
  const char* sent;  // exact command bytes, or null when nothing may be sent
};

// One table per group of exports; every row runs against a fresh fake.
void Check(const CommandCase& c) {
  // Adds the row's name to every failure reported below, which would otherwise show only a line
  // shared by all rows.
  SCOPED_TRACE(c.what);
  // Local to the call, so the recorded queries and deletions start empty for each row.
  FakeBackend fake;
  // A value no row expects, so an export that returns without setting the result fails the
  // comparison.
  int result = -99;
  const int returned = c.call(&result);
  EXPECT_EQ(result, c.code);
  // The exports return 1 exactly when the code is 0; a refusal with code 10 must return 0.
  EXPECT_EQ(returned, c.code == 0 ? 1 : 0);
  if (c.sent == nullptr) {
    // Registry deletions count as well: a call that sends nothing must not clear a stored value
    // either.
    EXPECT_TRUE(fake.spooler.queries.empty());
    EXPECT_TRUE(fake.registry.deleted.empty());
  } else {
    // ASSERT leaves Check here, which keeps the index below off an empty vector. It leaves only
    // this call, so the remaining rows still run.
    ASSERT_EQ(fake.spooler.queries.size(), 1u);
    EXPECT_EQ(fake.spooler.queries[0], Units(c.sent));
  }
}

// Covers how numbers are treated when they are not passed straight through. Some fall back to the
// short command: PrintMonoImgBufEx sends "I 20" for 20 but plain "I" for 15 and 0, and
// PrintVarnishEx drops the 2 but keeps the 31. Others are refused with code 10, such as 2 for the
// hologram overlay, where 0 gives "IH" and 10 gives "IH 10".
TEST(CommandSet, ImageBuffers) {
  // ClrColorImgBuf and ClrSpecifiedBmp build the same $FP command; their rows probe opposite ends
  // of the range, 3 against 4 and 0 against -1. PrintColorImgBuf maps 3 to "I 10" but 2 to "IS 2",
  // while PrintCardPanel sends even -4 unchanged.
  const CommandCase cases[] = {
      CommandCase{"ClrMonoImgBuf 1", [](int* r) { return KRTPRNClrMonoImgBuf(h, A1, 1, r); }, 0,
                  "\033vF\r"},
      CommandCase{"ClrMonoImgBufs 0", [](int* r) { return KRTPRNClrMonoImgBufs(h, A1, 0, r); }, 0,
                  "\033F\r"},
      CommandCase{"PrintMonoImgBufEx 20",
                  [](int* r) { return KRTPRNPrintMonoImgBufEx(h, A1, 20, r); }, 0, "\033I 20\r"},
      CommandCase{"PrintMonoImgBufEx 15",
                  [](int* r) { return KRTPRNPrintMonoImgBufEx(h, A1, 15, r); }, 0, "\033I\r"},
      CommandCase{"PrintMonoImgBufEx 0",
                  [](int* r) { return KRTPRNPrintMonoImgBufEx(h, A1, 0, r); }, 0, "\033I\r"},
      CommandCase{"PrintMonoImgBuf", [](int* r) { return KRTPRNPrintMonoImgBuf(h, A1, r); }, 0,
                  "\033I\r"},
      CommandCase{"PrintMonoPanel", [](int* r) { return KRTPRNPrintMonoPanel(h, A1, r); }, 0,
                  "\033I\r"},
      CommandCase{"ClrColorImgBufs", [](int* r) { return KRTPRNClrColorImgBufs(h, A1, r); }, 0,
                  "\033$F\r"},
      CommandCase{"ClrColorImgBuf 3", [](int* r) { return KRTPRNClrColorImgBuf(h, A1, 3, r); }, 0,
                  "\033$FP 3\r"},
      CommandCase{"ClrColorImgBuf 4", [](int* r) { return KRTPRNClrColorImgBuf(h, A1, 4, r); }, 10,
                  nullptr},
      CommandCase{"ClrSpecifiedBmp -1", [](int* r) { return KRTPRNClrSpecifiedBmp(h, A1, -1, r); },
                  10, nullptr},
      CommandCase{"ClrSpecifiedBmp 0", [](int* r) { return KRTPRNClrSpecifiedBmp(h, A1, 0, r); }, 0,
                  "\033$FP 0\r"},
      CommandCase{"PrintColorImgBuf 3", [](int* r) { return KRTPRNPrintColorImgBuf(h, A1, 3, r); },
                  0, "\033I 10\r"},
      CommandCase{"PrintColorImgBuf 2", [](int* r) { return KRTPRNPrintColorImgBuf(h, A1, 2, r); },
                  0, "\033IS 2\r"},
      CommandCase{"PrintCardPanel -4", [](int* r) { return KRTPRNPrintCardPanel(h, A1, -4, r); }, 0,
                  "\033IS -4\r"},
      CommandCase{"PrintVarnishEx 31", [](int* r) { return KRTPRNPrintVarnishEx(h, A1, 31, r); }, 0,
                  "\033IV 31\r"},
      CommandCase{"PrintVarnishEx 2", [](int* r) { return KRTPRNPrintVarnishEx(h, A1, 2, r); }, 0,
                  "\033IV\r"},
      CommandCase{"PrintVarnish", [](int* r) { return KRTPRNPrintVarnish(h, A1, r); }, 0,
                  "\033IV\r"},
      CommandCase{"PrintClearVarnish", [](int* r) { return KRTPRNPrintClearVarnish(h, A1, r); }, 0,
                  "\033IV\r"},
      CommandCase{"PrintHologramOverlay 0",
                  [](int* r) { return KRTPRNPrintHologramOverlay(h, A1, 0, r); }, 0, "\033IH\r"},
      CommandCase{"PrintHologramOverlay 10",
                  [](int* r) { return KRTPRNPrintHologramOverlay(h, A1, 10, r); }, 0,
                  "\033IH 10\r"},
      CommandCase{"PrintHologramOverlay 2",
                  [](int* r) { return KRTPRNPrintHologramOverlay(h, A1, 2, r); }, 10, nullptr}};
  for (const CommandCase& c : cases) Check(c);
}

// The step count is always sent as a positive number, and a trailing 1 marks backward movement.
// MoveCard picks the direction from the sign: 4 gives "MM 4" and -3 gives "MM 3 1". Zero is a
// success without a command there, whereas MoveCardFwd and MoveCardBkwd refuse it with code 10.
TEST(CommandSet, CardMovement) {
  // The INT_MIN row expects 2147483648, one more than an int can hold, so the sign cannot be
  // removed by negating the int. The argument is spelled -2147483647 - 1 because the literal
  // 2147483648 is not an int.
  const CommandCase cases[] = {
      CommandCase{"MovePrintReady", [](int* r) { return KRTPRNMovePrintReady(h, B1, r); }, 0,
                  "\033MI\r"},
      CommandCase{"ReversePrintReady", [](int* r) { return KRTPRNReversePrintReady(h, B1, r); }, 0,
                  "\033MIB\r"},
      CommandCase{"EjectCard", [](int* r) { return KRTPRNEjectCard(h, C1, r); }, 0, "\033ME\r"},
      CommandCase{"FlipCard A3", [](int* r) { return KRTPRNFlipCard(h, A3, r); }, 0, "\033MF\r"},
      CommandCase{"FlipCard B4", [](int* r) { return KRTPRNFlipCard(h, B4, r); }, 0, "\033MF\r"},
      CommandCase{"FlipCard B1", [](int* r) { return KRTPRNFlipCard(h, B1, r); }, 60, nullptr},
      CommandCase{"FlipCard C1", [](int* r) { return KRTPRNFlipCard(h, C1, r); }, 60, nullptr},
      CommandCase{"MoveCardFwd 5", [](int* r) { return KRTPRNMoveCardFwd(h, A1, 5, r); }, 0,
                  "\033MM 5\r"},
      CommandCase{"MoveCardFwd 0", [](int* r) { return KRTPRNMoveCardFwd(h, A1, 0, r); }, 10,
                  nullptr},
      CommandCase{"MoveCardBkwd 7", [](int* r) { return KRTPRNMoveCardBkwd(h, A1, 7, r); }, 0,
                  "\033MM 7 1\r"},
      CommandCase{"MoveCardBkwd 0", [](int* r) { return KRTPRNMoveCardBkwd(h, A1, 0, r); }, 10,
                  nullptr},
      CommandCase{"MoveCard 0", [](int* r) { return KRTPRNMoveCard(h, A1, 0, r); }, 0, nullptr},
      CommandCase{"MoveCard 4", [](int* r) { return KRTPRNMoveCard(h, A1, 4, r); }, 0,
                  "\033MM 4\r"},
      CommandCase{"MoveCard -3", [](int* r) { return KRTPRNMoveCard(h, A1, -3, r); }, 0,
                  "\033MM 3 1\r"},
      CommandCase{"MoveCard INT_MIN",
                  [](int* r) { return KRTPRNMoveCard(h, A1, -2147483647 - 1, r); }, 0,
                  "\033MM 2147483648 1\r"},
      CommandCase{"ClrMediaPath", [](int* r) { return KRTPRNClrMediaPath(h, A1, r); }, 0,
                  "\033MC\r"}};
  for (const CommandCase& c : cases) Check(c);
}

// Checks argument order and the values the shorter exports fill in. WriteText puts a 0 before its
// last number and a 1 after it, so 10 20 30 40 50 becomes "10 20 30 40 0 50 1"; WriteBox appends a
// 1 as the sixth number. Using different numbers in a row makes swapped arguments visible.
TEST(CommandSet, Drawing) {
  // The last number of WriteTextEx and WriteBoxEx is not sent but selects the prefix: nonzero
  // gives "vT" or "vC", zero gives "T" or "C". Null text is refused with code 10, but empty text
  // is sent and leaves a space before the carriage return. Text comes last and goes out as it is,
  // spaces included.
  const CommandCase cases[] = {
      CommandCase{
          "WriteTextEx flag",
          [](int* r) { return KRTPRNWriteTextEx(h, A1, 1, 2, 3, 4, 5, 6, 7, "Hi there", 9, r); }, 0,
          "\033vT 1 2 3 4 5 6 7 Hi there\r"},
      CommandCase{"WriteTextEx no flag",
                  [](int* r) { return KRTPRNWriteTextEx(h, A1, -1, 0, 0, 0, 0, 0, 0, "", 0, r); },
                  0, "\033T -1 0 0 0 0 0 0 \r"},
      CommandCase{"WriteText",
                  [](int* r) { return KRTPRNWriteText(h, A1, 10, 20, 30, 40, 50, "Name", r); }, 0,
                  "\033T 10 20 30 40 0 50 1 Name\r"},
      CommandCase{"WriteText null",
                  [](int* r) { return KRTPRNWriteText(h, A1, 1, 2, 3, 4, 5, nullptr, r); }, 10,
                  nullptr},
      CommandCase{"WriteBoxEx flag",
                  [](int* r) { return KRTPRNWriteBoxEx(h, A1, 1, 2, 3, 4, 5, 6, 1, r); }, 0,
                  "\033vC 1 2 3 4 5 6\r"},
      CommandCase{"WriteBoxEx",
                  [](int* r) { return KRTPRNWriteBoxEx(h, A1, 1, 2, 3, 4, 5, 6, 0, r); }, 0,
                  "\033C 1 2 3 4 5 6\r"},
      CommandCase{"WriteBox", [](int* r) { return KRTPRNWriteBox(h, A1, 1, 2, 3, 4, 5, r); }, 0,
                  "\033C 1 2 3 4 5 1\r"},
      CommandCase{
          "WriteBarCode",
          [](int* r) { return KRTPRNWriteBarCode(h, A1, 1, 2, 3, 4, 5, 6, 7, 8, "12345", r); }, 0,
          "\033B 1 2 3 4 5 6 7 8 12345\r"},
      CommandCase{
          "WriteBarCode null",
          [](int* r) { return KRTPRNWriteBarCode(h, A1, 1, 2, 3, 4, 5, 6, 7, 8, nullptr, r); }, 10,
          nullptr}};
  for (const CommandCase& c : cases) Check(c);
}

// The intensity and contrast levels run from 0 to 10: rows at 0 and 10 are sent, rows at -1 and 11
// end in code 10 with nothing sent.
TEST(CommandSet, Settings) {
  // The two contrast exports differ in their panel check: SetColorContrast sends panel 4, while
  // SetContrastIntensityLvl takes 3 and refuses 4. SetEndOfPrint passes a negative value through
  // with its sign.
  const CommandCase cases[] = {
      CommandCase{"SetColorContrast panel unchecked",
                  [](int* r) { return KRTPRNSetColorContrast(h, A1, 4, 5, r); }, 0,
                  "\033+$C 4 5\r"},
      CommandCase{"SetColorContrast 11",
                  [](int* r) { return KRTPRNSetColorContrast(h, A1, 1, 11, r); }, 10, nullptr},
      CommandCase{"SetContrastIntensityLvl",
                  [](int* r) { return KRTPRNSetContrastIntensityLvl(h, A1, 3, 10, r); }, 0,
                  "\033+$L 3 10\r"},
      CommandCase{"SetContrastIntensityLvl panel 4",
                  [](int* r) { return KRTPRNSetContrastIntensityLvl(h, A1, 4, 5, r); }, 10,
                  nullptr},
      CommandCase{"SetContrastIntensityLvl level -1",
                  [](int* r) { return KRTPRNSetContrastIntensityLvl(h, A1, 0, -1, r); }, 10,
                  nullptr},
      CommandCase{"SetHologramIntensity 0",
                  [](int* r) { return KRTPRNSetHologramIntensity(h, A1, 0, r); }, 0, "\033+CH 0\r"},
      CommandCase{"SetHologramIntensity 11",
                  [](int* r) { return KRTPRNSetHologramIntensity(h, A1, 11, r); }, 10, nullptr},
      CommandCase{"SetMonoIntensity 10",
                  [](int* r) { return KRTPRNSetMonoIntensity(h, A1, 10, r); }, 0, "\033+C 10\r"},
      CommandCase{"SetMonoIntensity -1",
                  [](int* r) { return KRTPRNSetMonoIntensity(h, A1, -1, r); }, 10, nullptr},
      CommandCase{"SetEndOfPrint -5", [](int* r) { return KRTPRNSetEndOfPrint(h, A1, -5, r); }, 0,
                  "\033+EC -5\r"},
      CommandCase{"SetCardFeedingMode 1",
                  [](int* r) { return KRTPRNSetCardFeedingMode(h, A1, 1, r); }, 0, "\033ATM 1\r"},
      CommandCase{"SetCardFeedingMode 2",
                  [](int* r) { return KRTPRNSetCardFeedingMode(h, A1, 2, r); }, 10, nullptr},
      CommandCase{"SetPrintHeadResistance",
                  [](int* r) { return KRTPRNSetPrintHeadResistance(h, A1, 1234, r); }, 0,
                  "\033!R 1234\r"}};
  for (const CommandCase& c : cases) Check(c);
}

// Start offsets accept 0 to 100 and are sent as they are. Relative offsets are signed and go out
// as a flag and a magnitude: -12 becomes "1 12" and 12 becomes "0 12". Here too INT_MIN needs a
// magnitude wider than int.
TEST(CommandSet, Offsets) {
  // Several rows fix the order of checks. Side B on A1 with axis 5 and offset 500 is wrong in
  // every argument, yet the code is 60, so the type is checked before the ranges. RelX 0 is also
  // refused on A1, although zero on B1 succeeds without a command: the type check comes before
  // that shortcut.
  const CommandCase cases[] = {
      CommandCase{"StartX 100", [](int* r) { return KRTPRNSetStartPrintXOffset(h, C1, 100, r); }, 0,
                  "\033+O 100\r"},
      CommandCase{"StartX 101", [](int* r) { return KRTPRNSetStartPrintXOffset(h, C1, 101, r); },
                  10, nullptr},
      CommandCase{"StartY 0", [](int* r) { return KRTPRNSetStartPrintYOffset(h, B1, 0, r); }, 0,
                  "\033+OY 0\r"},
      CommandCase{"StartY -1", [](int* r) { return KRTPRNSetStartPrintYOffset(h, B1, -1, r); }, 10,
                  nullptr},
      CommandCase{"SideB axis 0",
                  [](int* r) { return KRTPRNSetStartPrintSideBOffset(h, A3, 0, 7, r); }, 0,
                  "\033+OB 7\r"},
      CommandCase{"SideB axis 1",
                  [](int* r) { return KRTPRNSetStartPrintSideBOffset(h, A3, 1, 8, r); }, 0,
                  "\033+OYB 8\r"},
      CommandCase{"SideB axis 2",
                  [](int* r) { return KRTPRNSetStartPrintSideBOffset(h, A3, 2, 8, r); }, 10,
                  nullptr},
      CommandCase{"SideB on B4",
                  [](int* r) { return KRTPRNSetStartPrintSideBOffset(h, B4, 0, 8, r); }, 60,
                  nullptr},
      CommandCase{"SideB type before range",
                  [](int* r) { return KRTPRNSetStartPrintSideBOffset(h, A1, 5, 500, r); }, 60,
                  nullptr},
      CommandCase{"SideBX", [](int* r) { return KRTPRNSetStartPrintSideBXOffset(h, A3, 100, r); },
                  0, "\033+OB 100\r"},
      CommandCase{"SideBX 101",
                  [](int* r) { return KRTPRNSetStartPrintSideBXOffset(h, A3, 101, r); }, 10,
                  nullptr},
      CommandCase{"SideBY", [](int* r) { return KRTPRNSetStartPrintSideBYOffset(h, A3, 3, r); }, 0,
                  "\033+OYB 3\r"},
      CommandCase{"RelX -12", [](int* r) { return KRTPRNSetRelativeXOffset(h, B1, -12, r); }, 0,
                  "\033+RO 1 12\r"},
      CommandCase{"RelX 12", [](int* r) { return KRTPRNSetRelativeXOffset(h, B4, 12, r); }, 0,
                  "\033+RO 0 12\r"},
      CommandCase{"RelY -1", [](int* r) { return KRTPRNSetRelativeYOffset(h, B1, -1, r); }, 0,
                  "\033+ROY 1 1\r"},
      CommandCase{"RelY 0", [](int* r) { return KRTPRNSetRelativeYOffset(h, B1, 0, r); }, 0,
                  nullptr},
      CommandCase{"RelX INT_MIN",
                  [](int* r) { return KRTPRNSetRelativeXOffset(h, B1, -2147483647 - 1, r); }, 0,
                  "\033+RO 1 2147483648\r"},
      CommandCase{"RelX on A3", [](int* r) { return KRTPRNSetRelativeXOffset(h, A3, -12, r); }, 60,
                  nullptr},
      CommandCase{"RelY on C1", [](int* r) { return KRTPRNSetRelativeYOffset(h, C1, 5, r); }, 60,
                  nullptr},
      CommandCase{"RelX 0 on A1 is still refused",
                  [](int* r) { return KRTPRNSetRelativeXOffset(h, A1, 0, r); }, 60, nullptr}};
  for (const CommandCase& c : cases) Check(c);
}

// PrintPrnFile sends a plain word and the file name, without escape or carriage return, and the
// word depends on the type: "sendfile:" for 301, "PrintFile:" for 414 and 521. PrintTestCard does
// not refuse 4 but drops it and sends the plain command.
TEST(CommandSet, Maintenance) {
  // SetDualSided has only its refusals here, 60 for the type and 10 for the mode. Its success
  // sends no command and is covered by the DualSided tests.
  const CommandCase cases[] = {
      CommandCase{"PrintPrnFile A", [](int* r) { return KRTPRNPrintPrnFile(h, A1, "card.prn", r); },
                  0, "sendfile:card.prn"},
      CommandCase{"PrintPrnFile B", [](int* r) { return KRTPRNPrintPrnFile(h, B4, "card.prn", r); },
                  0, "PrintFile:card.prn"},
      CommandCase{"PrintPrnFile C", [](int* r) { return KRTPRNPrintPrnFile(h, C1, "x", r); }, 0,
                  "PrintFile:x"},
      CommandCase{"PrintTestCard 3", [](int* r) { return KRTPRNPrintTestCard(h, A1, 3, r); }, 0,
                  "\033A 3\r"},
      CommandCase{"PrintTestCard 4", [](int* r) { return KRTPRNPrintTestCard(h, A1, 4, r); }, 0,
                  "\033A\r"},
      CommandCase{"Resync", [](int* r) { return KRTPRNResync(h, A1, r); }, 0, "\033!Z\r"},
      CommandCase{"ResetPrinter", [](int* r) { return KRTPRNResetPrinter(h, A1, r); }, 0,
                  "\033R\r"},
      CommandCase{"SelfAdj", [](int* r) { return KRTPRNSelfAdj(h, A1, r); }, 0, "\033!SA\r"},
      CommandCase{"ImmediateParamSave", [](int* r) { return KRTPRNImmediateParamSave(h, A1, r); },
                  0, "\033SDATA\r"},
      CommandCase{"ClrErrStatusLn", [](int* r) { return KRTPRNClrErrStatusLn(h, A1, r); }, 0,
                  "\033.\r"},
      CommandCase{"StartCleaningSeq", [](int* r) { return KRTPRNStartCleaningSeq(h, A1, r); }, 0,
                  "\033CLEAN\r"},
      CommandCase{"StartCleaningCardSeq",
                  [](int* r) { return KRTPRNStartCleaningCardSeq(h, A1, r); }, 0, "\033CLEAN\r"},
      CommandCase{"MultipleCmd", [](int* r) { return KRTPRNMultipleCmd(h, A1, 2, "ME;MI", r); }, 0,
                  "\033M 2 ME;MI\r"},
      CommandCase{"SetDualSided on B1", [](int* r) { return KRTPRNSetDualSided(h, B1, 1, r); }, 60,
                  nullptr},
      CommandCase{"SetDualSided mode 2", [](int* r) { return KRTPRNSetDualSided(h, A3, 2, r); }, 10,
                  nullptr}};
  for (const CommandCase& c : cases) Check(c);
}

TEST(CommandSet, AnswerErrorsAndSpoolerFailures) {
  FakeBackend fake;
  int result = 0;
  // The spooler call itself succeeds with status 0; the failure is only in the answer text, which
  // must still turn into code 4.
  fake.spooler.port = [](const std::u16string&) { return PortAnswer{0, "ERROR: OUT OF CARD"}; };
  EXPECT_EQ(KRTPRNMovePrintReady(h, A1, &result), 0);
  EXPECT_EQ(result, 4);
  // Now the spooler call fails. Its status 1167 is not passed on; the caller gets 63.
  fake.spooler.port = [](const std::u16string&) { return PortAnswer{1167, ""}; };
  EXPECT_EQ(KRTPRNWriteBox(h, A1, 1, 2, 3, 4, 5, &result), 0);
  EXPECT_EQ(result, 63);
}

// A device mode with a 220-byte public part and 16 private bytes.
std::vector<std::uint8_t> DevMode() {
  std::vector<std::uint8_t> mode(236);
  // Gives neighbouring bytes different values, so a shifted or stray write is noticed. Bytes 224
  // and 225 come out as 35 and 42 (224 * 7 + 3 = 1571, modulo 256 = 35), so writing either 0 or 1
  // there changes both.
  for (std::size_t i = 0; i < mode.size(); ++i) mode[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // The sizes go in after the fill, which would overwrite them. Each is a little-endian word: 220
  // + 0 * 256 and 16 + 0 * 256, matching the 236 bytes of the vector.
  mode[68] = 220;
  mode[69] = 0;
  mode[70] = 16;
  mode[71] = 0;
  return mode;
}

TEST(DualSided, ChangesOnlyTheDuplexWord) {
  // Both modes are tried because the word holds neither value beforehand: switching duplex off has
  // to write as well.
  for (const int mode : {1, 0}) {
    FakeBackend fake;
    fake.spooler.devMode = DevMode();
    int result = -1;
    EXPECT_EQ(KRTPRNSetDualSided(h, B4, mode, &result), 1);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(fake.spooler.written.size(), 1u);
    std::vector<std::uint8_t> expected = DevMode();
    // The word lies 4 bytes into the private part, at 220 + 4 = 224, low byte first. The whole
    // buffer is compared, so a change to any other byte fails.
    expected[224] = static_cast<std::uint8_t>(mode);
    expected[225] = 0;
    EXPECT_EQ(fake.spooler.written[0], expected);
    // The setting travels through the device mode alone; no command may reach the port.
    EXPECT_TRUE(fake.spooler.queries.empty());
  }
}

TEST(DualSided, FailuresReport63AndChangeNothing) {
  // Each row breaks one condition and leaves the others good, so code 63 can be traced to that
  // condition.
  struct Case {
    const char* what;
    bool readable, writable;
    std::size_t privateBytes;
  };
  // The word takes private bytes 4 and 5, so at least 6 are needed. With 5 the buffer ends at
  // index 224 and the high byte at 225 would fall outside it.
  const Case cases[] = {
      {"level 2 unreadable", false, true, 16},
      {"write refused", true, false, 16},
      {"private part too short for the word", true, true, 5},
  };
  for (const Case& c : cases) {
    FakeBackend fake;
    fake.spooler.info2Readable = c.readable;
    fake.spooler.info2Writable = c.writable;
    fake.spooler.devMode = DevMode();
    // The declared private size and the real length have to change together; here 5 gives 220 + 5
    // = 225 bytes. Otherwise the row would test a device mode that contradicts itself.
    fake.spooler.devMode[70] = static_cast<std::uint8_t>(c.privateBytes);
    fake.spooler.devMode.resize(220 + c.privateBytes);
    int result = -1;
    EXPECT_EQ(KRTPRNSetDualSided(h, A3, 1, &result), 0) << c.what;
    EXPECT_EQ(result, 63) << c.what;
    // Holds for the refused write too: the fake records no device mode when it turns the write
    // down.
    EXPECT_TRUE(fake.spooler.written.empty()) << c.what;
  }
  // A new fake, so the settings of the last row do not carry over. Its devMode is left unset, and
  // the call must report 63 rather than read sizes from an empty buffer.
  FakeBackend fake;  // no device mode at all
  int result = -1;
  EXPECT_EQ(KRTPRNSetDualSided(h, A3, 1, &result), 0);
  EXPECT_EQ(result, 63);
}

}  // namespace
}  // namespace printer_test
