// Parameter queries: the commands they send, the numbers read from the answers, and
// outputs left alone on failure.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "printer/status/queries_parse.h"

namespace printermag_test {
namespace {

using Sent = std::vector<std::string>;

// The hex reader takes at most four digits of either case and stops at the first other character:
// "12345" gives 0x1234 and "3z" gives 3. The decimal reader skips leading blanks, takes a sign and
// clamps to the 32-bit range. Both give 0 when no number starts the text, so a caller cannot tell
// that from a real 0.
TEST(QueriesParse, Hex4AndDecimal) {
  const std::pair<std::string, std::int32_t> hex[] = {
      {"A7", 0xA7}, {"ff", 0xFF}, {"12345", 0x1234}, {"G12", 0}, {"", 0}, {"3z", 3}, {"0bC9\r", 0xBC9}};
  for (const auto& [text, value] : hex) EXPECT_EQ(printer::ParseHex4(text), value) << text;
  const std::pair<std::string, std::int32_t> dec[] = {
      {"  42 cards", 42}, {"\t-7x", -7}, {"+15", 15}, {"cards 42", 0}, {"", 0},
      {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
  for (const auto& [text, value] : dec) EXPECT_EQ(printer::ParseDecimal(text), value) << text;
}

// The second argument is a fixed pass count. When it is given, it wins over the text, so "pass:9"
// with 5 gives 5, and the pass marker may be absent. The imp and Prn numbers are needed either
// way.
TEST(QueriesParse, CleaningAnswerMarkers) {
  const auto b = printer::ParseCleaningAnswer("imp:120 next Prn:3 nb pass:2", std::nullopt);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->impValue, 120);
  EXPECT_EQ(b->prnValue, 3);
  EXPECT_EQ(b->passCount, 2);
  const auto a = printer::ParseCleaningAnswer("imp:120 next Prn:3 pass:9", 5);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->passCount, 5);
  EXPECT_TRUE(printer::ParseCleaningAnswer("imp:120 next Prn:3", 5));
  EXPECT_FALSE(printer::ParseCleaningAnswer("imp:120 next Prn:3", std::nullopt));
  EXPECT_FALSE(printer::ParseCleaningAnswer("Prn:3 pass:2", std::nullopt));
  EXPECT_FALSE(printer::ParseCleaningAnswer("imp:1 pass:2", 5));
}

using TextQueries = PrinterFakes;

// Both spellings of each serial number export send the same command. The parameter query adds its
// number only when it is above 0: 23 gives "!V 23", while 0 and -5 both give the bare "!V".
TEST_F(TextQueries, EachSendsItsCommandAndCopiesTheAnswer) {
  struct Case {
    std::function<int(char*, int*, int*)> call;
    std::string command;
  };
  void* h = handle;
  const std::vector<Case> cases = {
      {[h](char* b, int* l, int* r) { return KRTPRNGetPrinterOptions(h, 0, b, l, r); }, "\033V\r"},
      {[h](char* b, int* l, int* r) { return KRTPRNGetPrinterSerialNumber(h, 0, b, l, r); }, "\033%SERIE\r"},
      {[h](char* b, int* l, int* r) { return KRTPRNGetPrinterSerialNumb(h, 0, b, l, r); }, "\033%SERIE\r"},
      {[h](char* b, int* l, int* r) { return KRTPRNGetPrintHeadSerialNumber(h, 0, b, l, r); }, "\033%HEAD\r"},
      {[h](char* b, int* l, int* r) { return KRTPRNGetPrintHeadSerialNumb(h, 0, b, l, r); }, "\033%HEAD\r"},
      {[h](char* b, int* l, int* r) { return KRTPRNGetOpParam(h, 0, 23, b, l, r); }, "\033!V 23\r"},
      {[h](char* b, int* l, int* r) { return KRTPRNGetOpParam(h, 0, 1, b, l, r); }, "\033!V 1\r"},
      {[h](char* b, int* l, int* r) { return KRTPRNGetOpParam(h, 0, 0, b, l, r); }, "\033!V\r"},
      {[h](char* b, int* l, int* r) { return KRTPRNGetOpParam(h, 0, -5, b, l, r); }, "\033!V\r"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    spooler.sent.clear();
    // The length of 11 is given so that the bytes behind the zero are kept: 6 letters, the zero
    // and 4 more.
    spooler.answers[cases[i].command] = {0, std::string("ANSWER\0junk", 11)};
    char buffer[1024];
    // The filler shows where copying stops. Seven bytes are written, up to and including the zero,
    // and the eighth must still be x.
    std::memset(buffer, 'x', sizeof(buffer));
    int length = -1;
    EXPECT_EQ(cases[i].call(buffer, &length, &result), 1) << i;
    EXPECT_EQ(spooler.sent, (Sent{cases[i].command})) << i;
    EXPECT_EQ(std::string(buffer, 7), std::string("ANSWER\0", 7)) << i;
    EXPECT_EQ(buffer[7], 'x') << i << ": copied past the terminating zero";
    EXPECT_EQ(length, 11) << i;  // the bytes the spooler returned
  }
}

// The two failures come by different routes: an error text in a delivered answer gives 14, and an
// error code from the spooler gives 63. Neither may touch the caller's buffer or length.
TEST_F(TextQueries, FailureLeavesBufferAndLengthAlone) {
  char buffer[1024] = "before";
  int length = 3;
  spooler.answers["\033%SERIE\r"] = {0, "COMMAND ERROR"};
  EXPECT_EQ(KRTPRNGetPrinterSerialNumber(handle, 0, buffer, &length, &result), 0);
  EXPECT_EQ(result, 14);
  spooler.answers["\033V\r"] = {1722, ""};
  EXPECT_EQ(KRTPRNGetPrinterOptions(handle, 0, buffer, &length, &result), 0);
  EXPECT_EQ(result, 63);
  EXPECT_STREQ(buffer, "before");
  EXPECT_EQ(length, 3);
}

// The highest number is 23, and the check comes before anything is sent.
TEST_F(TextQueries, OpParamAbove23Gives10WithNothingSent) {
  char buffer[1024];
  int length = 0;
  EXPECT_EQ(KRTPRNGetOpParam(handle, 0, 24, buffer, &length, &result), 0);
  EXPECT_EQ(result, 10);
  EXPECT_TRUE(spooler.sent.empty());
}

// The answer fills all 1024 bytes and has no zero of its own, so the last copied byte is replaced
// by one. The text is then 1023 characters long while the length still says 1024. The extra byte
// at index 1024 is a guard that must stay #.
TEST_F(TextQueries, AnswerFillingTheWholeReplyStillEndsInsideTheBuffer) {
  spooler.answers["\033V\r"] = {0, std::string(1024, 'M')};
  char buffer[1025];
  buffer[1023] = 'x';
  buffer[1024] = '#';
  int length = 0;
  EXPECT_EQ(KRTPRNGetPrinterOptions(handle, 0, buffer, &length, &result), 1);
  EXPECT_EQ(buffer[1023], '\0');
  EXPECT_EQ(buffer[1024], '#');
  EXPECT_EQ(length, 1024);
}

using NumberQueries = PrinterFakes;

TEST_F(NumberQueries, CountAndChecksumReadTheirNumbersOrLeaveTheOutputAlone) {
  spooler.answers["\033!CC\r"] = {0, "  42 cards printed"};
  spooler.answers["\033CHECK\r"] = {0, "ff"};
  int count = -1, checksum = -1;
  EXPECT_EQ(KRTPRNGetPrintCount(handle, 0, &count, &result), 1);
  EXPECT_EQ(count, 42);
  EXPECT_EQ(KRTPRNGetChecksum(handle, 0, &checksum, &result), 1);
  EXPECT_EQ(checksum, 0xFF);
  EXPECT_EQ(spooler.sent, (Sent{"\033!CC\r", "\033CHECK\r"}));

  // The error text begins with a hex digit, so parsing it would store 0xF. The checksum staying at
  // 0xFF shows that the error is recognised and the output left alone.
  spooler.answers["\033CHECK\r"] = {0, "FLASH ERROR"};
  EXPECT_EQ(KRTPRNGetChecksum(handle, 0, &checksum, &result), 0);
  EXPECT_EQ(result, 52);
  EXPECT_EQ(checksum, 0xFF);
}

using Cleaning = PrinterFakes;

// Series A gets the first value only, while 414 and 521 get both. The -1 and 0 go out unchanged,
// so these values are not range checked.
TEST_F(Cleaning, SetSendsOneValueOnSeriesAAndBothOtherwise) {
  EXPECT_EQ(KRTPRNSetCleaningParam(handle, kSeriesA, 500, 3, &result), 1);
  EXPECT_EQ(KRTPRNSetCleaningParam(handle, kSeriesB, 500, 3, &result), 1);
  EXPECT_EQ(KRTPRNSetCleaningParam(handle, 521, -1, 0, &result), 1);
  EXPECT_EQ(spooler.sent, (Sent{"\033CLNCARD 500\r", "\033CLNCARD 500 3\r", "\033CLNCARD -1 0\r"}));
}

// The answer says 3 passes, but series A reports 5 whatever the text says. Both exports must
// behave alike, so one loop runs them through the same checks.
TEST_F(Cleaning, GetReadsTheMarkedNumbersWithAFixedPassCountOnSeriesA) {
  spooler.answers["\033%CLN\r"] = {0, "imp:1500 next Prn:230 nb pass:3"};
  for (auto call : {KRTPRNGetCleaningParam, KRTPRNChkDueForCleaning}) {
    int imp = 0, prn = 0, pass = 0;
    EXPECT_EQ(call(handle, kSeriesB, &imp, &prn, &pass, &result), 1);
    EXPECT_EQ(imp, 1500);
    EXPECT_EQ(prn, 230);
    EXPECT_EQ(pass, 3);
    EXPECT_EQ(call(handle, kSeriesA, &imp, &prn, &pass, &result), 1);
    EXPECT_EQ(pass, 5);
  }
  EXPECT_EQ(spooler.sent.back(), "\033%CLN\r");
}

// The first two numbers are present in the answer, yet neither is stored when the third is not
// found: the outputs change together or not at all.
TEST_F(Cleaning, MissingMarkerGives63AndLeavesTheValuesAlone) {
  spooler.answers["\033%CLN\r"] = {0, "imp:1500 next Prn:230 nb"};
  int imp = 7, prn = 8, pass = 9;
  EXPECT_EQ(KRTPRNGetCleaningParam(handle, kSeriesB, &imp, &prn, &pass, &result), 0);
  EXPECT_EQ(result, 63);
  EXPECT_EQ(imp, 7);
  EXPECT_EQ(prn, 8);
  EXPECT_EQ(pass, 9);
  // SeriesA printers need no "pass:".
  EXPECT_EQ(KRTPRNGetCleaningParam(handle, kSeriesA, &imp, &prn, &pass, &result), 1);
  EXPECT_EQ(pass, 5);
}

// The two names share one signature, so they can be called through the same loop variable.
TEST(Version, BothNamesStore2_6_2) {
  for (auto call : {KRTPRNGetSDKVer, KRTPRNGetSDKVsn}) {
    int major = 0, minor = 0, third = 0;
    call(&major, &minor, &third);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 6);
    EXPECT_EQ(third, 2);
  }
}

}  // namespace
}  // namespace printermag_test
