// The command transport: exact value names, cache clearing, refusal of long commands,
// answer decoding.
#include <gtest/gtest.h>

#include "KRTPrinter.h"
#include "fake_spooler.h"
#include "printer/session/reply_errors.h"

namespace printer_test {
namespace {

// Checks the path of a command from the KRTPRN exports to the port and back. The text is framed
// and packed into a UTF-16 value name, sent as a query, and the cached value of that name is then
// deleted from the registry. The reply text is searched for known error texts, which decide the
// result code. Tests compare the recorded names with Units and the deletions with kCacheKey. The
// handle is passed without opening a queue first, which works because the fake spooler ignores it
// in queries.
void* const kHandle = FakeSpooler::Handle();
// Must equal the deepest key in FakeRegistry, which contains the fake's default queueName;
// changing one of them alone breaks the deletion checks.
const std::u16string kCacheKey =
    u"System\\CurrentControlSet\\control\\Print\\Printers\\Card Printer A\\PrinterDriverData";

// KRTPRNSendCmd gets the text without ESC and KRTPRNSendCommand gets it with ESC, yet both must
// send the same four bytes 1B 4D 49 0D.
TEST(Transport, SendCmdFramesWithOrWithoutTheEscapeByte) {
  FakeBackend fake;
  int result = -1;
  EXPECT_EQ(KRTPRNSendCmd(kHandle, 303, "MI", &result), 1);
  EXPECT_EQ(KRTPRNSendCommand(kHandle, 303, "\033MI", &result), 1);
  const std::u16string expected{0x4D1B, 0x0D49};  // ESC M, I CR
  ASSERT_EQ(fake.spooler.queries.size(), 2u);
  EXPECT_EQ(fake.spooler.queries[0], expected);
  EXPECT_EQ(fake.spooler.queries[1], expected);
}

TEST(Transport, OddLengthEndsInAHalfUnit) {
  FakeBackend fake;
  int result = -1;
  KRTPRNSendCmd(kHandle, 303, "F", &result);
  // ESC, F and CR are three bytes, so CR sits alone in the low half of the last unit with a zero
  // above it.
  EXPECT_EQ(fake.spooler.queries.at(0), (std::u16string{0x461B, 0x000D}));
}

TEST(Transport, SendCmdExConvertsForSeriesCOnly) {
  struct Case {
    int type;
    const char* command;
    std::u16string name;
  };
  // For 521 and 522 each byte becomes its own unit, with no ESC or CR added, and 0x80 must become
  // 0x0080 and not a sign-extended 0xFF80. The other types get the packed form: the 414 row shows
  // ESC being added, and the 303 row shows that an ESC already present is not doubled.
  const Case cases[] = {
      {521, "Ab\x80", std::u16string{u'A', u'b', 0x80}},  // PrinterTypeC1
      {522, "Ab\x80", std::u16string{u'A', u'b', 0x80}},  // PrinterTypeC2
      {414, "Ab", Units("\033Ab\r")},
      {303, "\033Ab", Units("\033Ab\r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    FakeBackend fake;
    // The explicit length of 5 keeps the zero byte and the x after it; the answer must come back
    // whole and not end at the zero.
    fake.spooler.port = [](const std::u16string&) { return PortAnswer{0, std::string("ans\0x", 5)}; };
    unsigned char answer[1024] = {};
    unsigned length = 0;
    int result = -1;
    EXPECT_EQ(KRTPRNSendCmdEx(kHandle, c.type, c.command, answer, &length, &result), 1);
    EXPECT_EQ(fake.spooler.queries.at(0), c.name);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), 5), std::string("ans\0x", 5));
  }
}

TEST(Transport, SendCmdExLeavesOutputsAloneOnFailure) {
  FakeBackend fake;
  unsigned char answer[1024];
  // Fill the buffer with a visible pattern, so a stray write shows in the checks at the end.
  std::memset(answer, 0xEE, sizeof answer);
  unsigned length = 99;
  int result = -1;
  fake.spooler.port = [](const std::u16string&) { return PortAnswer{0, "ERR OUT OF RIBBON"}; };
  EXPECT_EQ(KRTPRNSendCmdEx(kHandle, 303, "MI", answer, &length, &result), 0);
  EXPECT_EQ(result, 8);
  // Here the query itself fails, giving 63, whereas the first call got a reply whose text named an
  // error.
  fake.spooler.port = [](const std::u16string&) { return PortAnswer{1167, ""}; };
  EXPECT_EQ(KRTPRNSendCmdEx(kHandle, 303, "MI", answer, &length, &result), 0);
  EXPECT_EQ(result, 63);
  // Checked once after both calls, so it covers an error reply as well as a failed query.
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(answer[0], 0xEE);
}

TEST(Transport, CachedValueIsDeletedAfterEveryQuery) {
  FakeBackend fake;
  int result = -1;
  KRTPRNSendCmd(kHandle, 303, "MI", &result);
  // The second query fails, and its value name must still be deleted; clearing only after success
  // would leave one entry here.
  fake.spooler.port = [](const std::u16string&) { return PortAnswer{31, ""}; };
  EXPECT_EQ(KRTPRNSendCmd(kHandle, 303, "ME", &result), 0);
  EXPECT_EQ(result, 63);
  ASSERT_EQ(fake.registry.deleted.size(), 2u);
  EXPECT_EQ(fake.registry.deleted[0], std::make_pair(kCacheKey, Units("\033MI\r")));
  EXPECT_EQ(fake.registry.deleted[1], std::make_pair(kCacheKey, Units("\033ME\r")));
}

TEST(Transport, DetectionQueriesAreClearedToo) {
  FakeBackend fake;
  // This reply holds no type code, so detection goes on from the options query to the device ID
  // and both names need clearing.
  fake.spooler.port = [](const std::u16string&) { return PortAnswer{0, "none"}; };
  void* handle = nullptr;
  int type = 0;
  int result = 0;
  KRTGetHandle(&handle, "Card Printer A", &type, &result);
  ASSERT_EQ(fake.registry.deleted.size(), 2u);
  EXPECT_EQ(fake.registry.deleted[0].second, Units("\033V\r"));
  EXPECT_EQ(fake.registry.deleted[1].second, u"GETDEVICEID");
}

TEST(Transport, CommandsThatDoNotFitAreRefusedNotCut) {
  FakeBackend fake;
  int result = -1;
  // ESC + text + CR must leave a whole zero unit inside the 1024-byte buffer.
  const std::string fits(1020, 'x');
  // 1020 characters plus ESC and CR make 1022 bytes, which leaves exactly one zero unit in 1024.
  EXPECT_EQ(KRTPRNSendCmd(kHandle, 303, fits.c_str(), &result), 1);
  ASSERT_EQ(fake.spooler.queries.size(), 1u);
  EXPECT_EQ(fake.spooler.queries[0], Units("\033" + fits + "\r"));

  // One more character makes 1023 bytes and leaves a single spare byte, which is not a whole unit,
  // so the command is refused with 10.
  const std::string tooLong(1021, 'x');
  EXPECT_EQ(KRTPRNSendCmd(kHandle, 303, tooLong.c_str(), &result), 0);
  EXPECT_EQ(result, 10);
  // The limit also holds for a command assembled from several arguments, not just for raw text.
  EXPECT_EQ(KRTPRNWriteText(kHandle, 303, 1, 2, 3, 4, 5, tooLong.c_str(), &result), 0);
  EXPECT_EQ(result, 10);
  unsigned char answer[1024];
  unsigned length = 0;
  // Type 521 takes one unit per character, so 1024 characters need 2048 bytes before any
  // terminator.
  const std::string converted(1024, 'x');
  EXPECT_EQ(KRTPRNSendCmdEx(kHandle, 521, converted.c_str(), answer, &length, &result), 0);
  EXPECT_EQ(result, 10);
  EXPECT_EQ(fake.spooler.queries.size(), 1u) << "nothing sent for refused commands";
  EXPECT_EQ(fake.registry.deleted.size(), 1u);
}

// Percent signs must reach the port unchanged. If the text were used as a printf format, %s or %n
// would go through arguments that were never passed.
TEST(Transport, CallerTextIsNeverAFormat) {
  FakeBackend fake;
  int result = -1;
  KRTPRNSendCmd(kHandle, 303, "%s%d%n%%", &result);
  KRTPRNMultipleCmd(kHandle, 303, -2, "%x %s", &result);
  KRTPRNPrintPrnFile(kHandle, 303, "c:\\%s.prn", &result);
  ASSERT_EQ(fake.spooler.queries.size(), 3u);
  EXPECT_EQ(fake.spooler.queries[0], Units("\033%s%d%n%%\r"));
  // Only the number -2 is formatted by the library; the caller's text follows it as it stands.
  EXPECT_EQ(fake.spooler.queries[1], Units("\033M -2 %x %s\r"));
  // This command goes out with neither ESC nor CR, unlike the two above.
  EXPECT_EQ(fake.spooler.queries[2], Units("sendfile:c:\\%s.prn"));
}

TEST(Transport, NullTextIsRefused) {
  FakeBackend fake;
  int result = -1;
  EXPECT_EQ(KRTPRNSendCmd(kHandle, 303, nullptr, &result), 0);
  EXPECT_EQ(result, 10);
  EXPECT_EQ(KRTPRNMultipleCmd(kHandle, 303, 1, nullptr, &result), 0);
  EXPECT_EQ(KRTPRNPrintPrnFile(kHandle, 303, nullptr, &result), 0);
  EXPECT_TRUE(fake.spooler.queries.empty());
  // Valid arguments apart from the result pointer: with nowhere to store a code, the export
  // returns 0 before any query.
  EXPECT_EQ(KRTPRNEjectCard(kHandle, 303, nullptr), 0) << "no result pointer, no call";
  EXPECT_TRUE(fake.spooler.queries.empty());
}

struct DecodeCase {
  std::string reply;
  // 0 stands for no error found; -1 is the code of a real table row and not a marker for a failed
  // search.
  int code;
};

// The earliest table row found in the reply wins: CHECK RIBBON; OUT OF CARD gives 4, because the
// row for 4 comes before the one for 35. Matching is case-sensitive, so out of card gives 0, and
// an underscore does not match a space, which keeps PRINTER_MECHANICAL_ERROR apart from MECHANICAL
// ERROR.
TEST(Decoding, ByTableRowNotByPosition) {
  const DecodeCase cases[] = {
      {"CHECK RIBBON; OUT OF CARD", 4}, {"PRINTER_MECHANICAL_ERROR", -1},
      {"MECHANICAL ERROR ", 3},         {"", 0},
      {"something unexpected", 0},      {"out of card", 0},
      {"CARD_NOT_IN_ENCODER", 6},       {"MAG_ENCODER_MISSING_OR_CARD_JAM", 45},
  };
  for (const auto& c : cases) EXPECT_EQ(printer::ReplyErrorCode(c.reply), c.code) << c.reply;
}

TEST(Decoding, EveryRowFindsItsOwnText) {
  // Listed in the order of the library's table, which the loop compares index by index; a new row
  // has to go in at the same place in both.
  const DecodeCase rows[] = {
      {"PRINTER_MECHANICAL_ERROR", -1},
      {"BROKEN RIBBON", 1},
      {"TEMPERATURE", 2},
      {"MECHANICAL ERROR", 3},
      {"OUT OF CARD", 4},
      {"CARD_IN_ENCODER", 5},
      {"CARD_NOT_IN_ENCODER", 6},
      {"PRINT HEAD OPEN", 7},
      {"OUT OF RIBBON", 8},
      {"REMOVE RIBBON", 9},
      {"PARAMETERS ERROR", 10},
      {"INVALID_COORDINATES", 11},
      {"UNKNOWN_BARCODE", 12},
      {"UNKNOWN_TEXT", 13},
      {"COMMAND ERROR", 14},
      {"BARCODE_DATA_SYNTAX", 20},
      {"TEXT_DATA_SYNTAX", 21},
      {"GRAPHIC_DATA_SYNTAX", 22},
      {"GRAPHIC_IMAGE_INITIALIZATION", 30},
      {"GRAPHIC_IMAGE_MAXIMUM_WIDTH_EXCEEDED", 31},
      {"GRAPHIC_IMAGE_MAXIMUM_HEIGHT_EXCEEDED", 32},
      {"GRAPHIC_IMAGE_DATA_CHECKSUM_ERROR", 33},
      {"DATA_TRANSFER_TIME_OUT", 34},
      {"CHECK RIBBON", 35},
      {"INVALID MAGNETIC DATA", 40},
      {"MAG_ENCODER_WRITE", 41},
      {"READING ERROR", 42},
      {"MAG_ENCODER_MECHANICAL", 43},
      {"MAG_ENCODER_NOT_RESPONDING", 44},
      {"MAG_ENCODER_MISSING_OR_CARD_JAM", 45},
      {"ROTATION ERROR", 47},
      {"ENCODING ERROR", 49},
      {"MAGNETIC ERROR", 50},
      {"BLANK TRACK", 51},
      {"FLASH ERROR", 52},
      {"NO ACCESS", 53},
      {"SEQUENCE ERROR", 54},
  };
  const auto table = printer::ReplyErrorTable();
  // Must be an ASSERT: with a longer table the loop would read past the end of rows.
  ASSERT_EQ(table.size(), std::size(rows));
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].text, rows[i].reply);
    EXPECT_EQ(table[i].code, rows[i].code);
    // The extra characters show that the text is found inside a longer reply, and the result shows
    // that no earlier row matches part of it.
    EXPECT_EQ(printer::ReplyErrorCode("x " + rows[i].reply + " y"), rows[i].code);
  }
}

TEST(Decoding, ErrorTextMakesTheExportFail) {
  FakeBackend fake;
  fake.spooler.port = [](const std::u16string&) {
    return PortAnswer{0, "PRINTER_MECHANICAL_ERROR"};
  };
  int result = 0;
  EXPECT_EQ(KRTPRNSendCmd(kHandle, 303, "ME", &result), 0);
  EXPECT_EQ(result, -1);
  // Fourteen bytes: OK, a zero, then the eleven characters of OUT OF CARD. The error text after
  // the zero must not count, so the command succeeds.
  fake.spooler.port = [](const std::u16string&) {
    return PortAnswer{0, std::string("OK\0OUT OF CARD", 14)};
  };
  EXPECT_EQ(KRTPRNSendCmd(kHandle, 303, "ME", &result), 1)
      << "the text ends at the first zero byte";
}

}  // namespace
}  // namespace printer_test
