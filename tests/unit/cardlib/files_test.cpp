// ICCSet, file selection, binary pieces and record reads.
#include <gtest/gtest.h>

#include <cstring>

#include "cardlib/core/card_lib.h"
#include "cardlib/core/hex.h"
#include "cardlib/core/psam_pin.h"
#include "cardlib/core/result_codes.h"
#include "fake_reader.h"

namespace cardlib {
namespace {

using testing::FakeReader;

// An ATS of 17 bytes whose bytes 9 to 16 (from 0) are 90 91 ... 97.
Bytes CpuAts() {
  Bytes ats = HexToBytes("1078807002" "00000000");
  for (std::uint8_t b = 0x90; b < 0x98; ++b) ats.push_back(b);
  return ats;
}

// Kept outside the fixture because ScanFound is handed over as a plain function pointer and cannot
// capture anything.
int scans = 0;
int STATION_CALL ScanFound() {
  ++scans;
  return 0;
}

struct Files : ::testing::Test {
  // Declared before lib, which is built on a reference to it; members are constructed in this
  // order and destroyed in reverse.
  FakeReader reader;
  CardLib lib{reader};
  std::uint8_t out[512] = {};
};

TEST_F(Files, ReadBinInPiecesOfTheBuild) {
  // 300 bytes from offset 16 split into 128 + 128 + 44, at offsets 0010, 0090 and 0110, with
  // lengths 80, 80 and 2C.
  ASSERT_EQ(lib.ReadBin(0, "EF01", out, 300, 16), code::kOk);
  EXPECT_EQ(reader.Sent(), (std::vector<std::string>{"card 00A4000002EF01", "card 00B0001080",
                                                     "card 00B0009080", "card 00B001102C"}));
  // Pieces land in order: the fake answers each piece 00 01 02 ...
  EXPECT_EQ(out[127], 127);
  EXPECT_EQ(out[128], 0);
  // The last piece starts at index 256, so index 299 holds its byte 43, which is 2B.
  EXPECT_EQ(out[299], 0x2B);

  FakeReader exact;
  CardLib two{exact};
  ASSERT_EQ(two.ReadBin(0, "EF01", out, 256, 0), code::kOk);
  // A length that is an exact multiple of 128 must not bring a third, empty read.
  EXPECT_EQ(exact.SentStartingWith("card 00B0").size(), 2u);
}

TEST_F(Files, ReadBinPieceFailuresGive107AndLeaveTheOutput) {
  // The second answer has a good status word but three bytes where 20 were asked for, so the
  // status alone does not make a piece valid.
  for (const std::string answer : {"6B00", "0102039000"}) {  // refused; short with 9000
    FakeReader failing;
    failing.scripted["card 00B0"] = {answer};
    CardLib one{failing};
    // The fill pattern makes a write to the output visible: a failed read must leave it in place.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(one.ReadBin(0, "EF01", out, 20, 0), code::kBinaryPieceFailed) << answer;
    EXPECT_EQ(out[0], 0xEE);
  }
  reader.failing["card 00B0"] = 1;
  EXPECT_EQ(lib.ReadBin(0, "EF01", out, 20, 0), code::kBinaryPieceFailed);
}

// Identifier, mode, length and offset are checked before even the file is selected, and ReadBin
// and WriteBin give the same code for each case. The offset limit applies to the last byte
// touched: one byte at 8000 is too far, and so are two bytes at 7FFF, since the second would lie
// at 8000.
TEST_F(Files, ArgumentsRejectedBeforeAnyCommand) {
  struct Case {
    const char* name;
    int mode;
    const char* id;
    int length;
    int offset;
    int want;
  };
  const Case cases[] = {
      {"three characters", 0, "DF1", 4, 0, code::kInvalidArgument},
      {"not hex", 0, "EFXY", 4, 0, code::kInvalidArgument},
      {"null identifier", 0, nullptr, 4, 0, code::kInvalidArgument},
      {"mode 1", 1, "EF01", 4, 0, code::kInvalidLayout},
      {"negative length", 0, "EF01", -1, 0, code::kInvalidArgument},
      {"above 16384", 0, "EF01", 16385, 0, code::kInvalidArgument},
      {"negative offset", 0, "EF01", 4, -1, code::kInvalidArgument},
      {"offset above 15 bits", 0, "EF01", 1, 0x8000, code::kInvalidArgument},
      {"last byte above 15 bits", 0, "EF01", 2, 0x7FFF, code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lib.ReadBin(c.mode, c.id, out, c.length, c.offset), c.want) << c.name;
    EXPECT_EQ(lib.WriteBin(c.mode, c.id, out, 0, c.length, c.offset), c.want) << c.name;
  }
  EXPECT_EQ(lib.SelectFile(0, "DF1"), code::kInvalidArgument);
  EXPECT_EQ(lib.ReadRec("EF01", out, sizeof out, -1), code::kInvalidArgument);
  EXPECT_TRUE(reader.Sent().empty());
}

TEST_F(Files, WriteBinPiecesCarryTheData) {
  std::uint8_t data[130];
  for (int i = 0; i < 130; ++i) data[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(lib.WriteBin(0, "EF02", data, 0, 130, 0x100), code::kOk);
  const auto writes = reader.SentStartingWith("card 00D6");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].substr(0, 15), "card 00D6010080");
  // 130 bytes split into 128 and 2. The second piece goes to 0100 + 80 = 0180 and carries data
  // bytes 128 and 129, which are 80 and 81.
  EXPECT_EQ(writes[1], "card 00D6018002" "8081");
  reader.scripted["card 00D6"] = {"6581"};
  EXPECT_EQ(lib.WriteBin(0, "EF02", data, 0, 4, 0), code::kBinaryPieceFailed);
}

TEST_F(Files, SelectPathRules) {
  reader.scripted["card 00A4000002DDF1"] = {"6112"};  // a first directory may answer 61xx
  EXPECT_EQ(lib.SelectPath(Target::kUserCard, "DDF1", "DF01", "EF05"), code::kOk);
  // The last directory selected is the one remembered; the file after it does not count.
  EXPECT_EQ(lib.CurrentDf(), "DF01");
  reader.scripted["card 00A4000002EF05"] = {"6112"};  // a file may not
  EXPECT_EQ(lib.SelectPath(Target::kUserCard, "", "", "EF05"), code::kSelectRefused);
  reader.failing["card 00A4"] = 1;
  EXPECT_EQ(lib.SelectPath(Target::kUserCard, "DF02", "", ""), code::kExchangeFailed);
  EXPECT_EQ(lib.SelectFile(0, "DF02"), code::kExchangeFailed);
  // Failed selections leave the remembered directory alone.
  EXPECT_EQ(lib.CurrentDf(), "DF01");
  // Card selections are still set to fail here, so kOk shows that an empty path sends none.
  EXPECT_EQ(lib.SelectPath(Target::kUserCard, "", "", ""), code::kOk);
  reader.scripted["psam 00A4000002DF01"] = {"6A82"};
  EXPECT_EQ(lib.SelectFile(1, "DF01"), code::kExchangeFailed);  // any failure is 4 here
}

TEST_F(Files, ReadRecCollectsRecordsAndGuardsTheOutput) {
  // 40 hex digits are 20 bytes, so the three records need 60 bytes of output.
  reader.records = {{1, std::string(40, '1')}, {2, std::string(40, '2')}, {3, std::string(40, '3')}};
  EXPECT_EQ(lib.ReadRec("EF06", out, 50, 3), code::kBufferTooSmall);
  // The third record was still requested: the output proved too small only once 40 + 20 bytes had
  // to fit into 50.
  EXPECT_EQ(reader.SentStartingWith("card 00B2").back(), "card 00B2030400");
  ASSERT_EQ(lib.ReadRec("EF06", out, 60, 3), code::kOk);
  EXPECT_EQ(out[19], 0x11);
  EXPECT_EQ(out[20], 0x22);
  EXPECT_EQ(out[59], 0x33);
  // A gap among the records fails the whole read, even though records 1 and 3 are still there.
  reader.records.erase(2);
  EXPECT_EQ(lib.ReadRec("EF06", out, 60, 3), code::kReadRefused);
}

TEST_F(Files, ShortAnswersAndReaderCodesBecomeTheExchangeCodes) {
  // One byte cannot hold the two-byte status word, so the answer counts as a failed exchange and
  // not as a refusal.
  reader.scripted["card 00A4"] = {"90"};
  EXPECT_EQ(lib.SelectPath(Target::kUserCard, "", "", "EF05"), code::kExchangeFailed);
  reader.failing["psam 00A4"] = 5;  // a reader's status byte 5 is a failed exchange
  EXPECT_EQ(lib.SelectPath(Target::kPsam, "DF01", "", ""), code::kExchangeFailed);
  // This back-end code is kept apart from other reader failures and gets a result of its own.
  reader.failing["psam 00A4"] = kEmptyPsamAnswer;
  EXPECT_EQ(lib.SelectPath(Target::kPsam, "DF01", "", ""), code::kDeviceControlFailed);
}

TEST_F(Files, IccSetCpuCardSetsBothFactors) {
  reader.ats = CpuAts();
  std::uint8_t type = 99;
  char text[kCardTextSize] = {};
  ASSERT_EQ(lib.CardSet(0, &type, text), code::kOk);
  EXPECT_EQ(type, kCardTypeCpu);
  EXPECT_EQ(text, BytesToHex(CpuAts()));
  // These are bytes 9 to 16 of the ATS, taken over unchanged.
  EXPECT_EQ(lib.AtsFactor(), "9091929394959697");
  // The last three record bytes, 98 76 54, are read as the digits 9 8 7 6 5 4. The factor holds
  // their character codes, 39 38 37 36 35 34, followed by 30 30 for two zeros.
  EXPECT_EQ(lib.CardNoFactor(), "3938373635343030");  // record 39 03 98 76 54
  EXPECT_EQ(lib.CurrentDf(), "DDF1");
  EXPECT_EQ(reader.Sent(), (std::vector<std::string>{"card 00A4000002DDF1", "card 00A4000002EF05",
                                                     "card 00B2390005"}));
}

TEST_F(Files, IccSetCpuCardWithoutFactors) {
  struct Case {
    const char* name;
    Bytes ats;
    std::string record39;
  };
  Bytes shortAts = CpuAts();
  // Twelve bytes end at index 11, so the factor's bytes 9 to 16 are not all there.
  shortAts.resize(12);
  const Case cases[] = {
      {"ATS of 12 bytes", shortAts, "39039876549000"},
      {"record 39 of four bytes", CpuAts(), "390398769000"},
      {"record 39 refused", CpuAts(), "6A83"},
  };
  for (const Case& c : cases) {
    FakeReader card;
    CardLib one{card};
    // A good card goes first so that both factors are set; only then can the failing call show
    // what it leaves behind.
    card.ats = CpuAts();
    std::uint8_t type = 0;
    char text[kCardTextSize];
    ASSERT_EQ(one.CardSet(0, &type, text), code::kOk);
    card.ats = c.ats;
    card.scripted["card 00B2390005"] = {c.record39};
    // The card-number factor is not cleared by a failed CardSet, so after an error it still
    // belongs to the card before.
    EXPECT_EQ(one.CardSet(0, &type, text), code::kReadRefused) << c.name;
    EXPECT_EQ(one.CardNoFactor(), "3938373635343030") << c.name;  // the previous one
  }
}

TEST_F(Files, IccSetM1Card) {
  reader.m1Present = true;
  // With no ATS set, activation fails and the M1 search decides the outcome.
  reader.m1Serial = 0x0000000A;  // serial bytes 0A 00 00 00
  EXPECT_EQ(lib.CardSet(0, nullptr, nullptr), code::kInvalidArgument);
  std::uint8_t type = 9;
  char text[kCardTextSize] = "x";
  EXPECT_EQ(lib.CardSet(0, &type, text), code::kNoCardDataLibrary);  // no card-data library
  reader.cardDataLibrary = [] {
    return testing::FakeLibrary({{"iScanCard", reinterpret_cast<void*>(&ScanFound)}});
  };
  // The factory was not yet set when CardSet failed above; Probe is called after setting it and
  // before the next attempt.
  lib.Probe();
  ASSERT_EQ(lib.CardSet(0, &type, text), code::kOk);
  EXPECT_EQ(type, kCardTypeM1);
  // An M1 serial is written in lower case without leading zeros, unlike the upper-case pairs of an
  // ATS.
  EXPECT_STREQ(text, "a");
  EXPECT_EQ(scans, 1);
  reader.m1Present = false;
  // Neither an ATS nor an M1 card is present now.
  EXPECT_EQ(lib.CardSet(0, &type, text), code::kNoCard);
  EXPECT_EQ(lib.CardSet(7, &type, text), code::kInvalidArgument);
}

TEST_F(Files, IccSetPsamPresentsThePin) {
  std::uint8_t type = 0;
  char text[kCardTextSize] = {};
  ASSERT_EQ(lib.CardSet(1, &type, text), code::kOk);  // the tests run without the setting
  EXPECT_EQ(type, kCardTypePsam);
  EXPECT_STREQ(text, "3B6900");
  // The reset is logged as well, but Sent leaves it out. The directory is selected before the PIN
  // is presented.
  EXPECT_EQ(reader.Sent(),
            (std::vector<std::string>{"psam 00A4000002DF01", "psam 00200000029071"}));
  reader.scripted["psam 0020"] = {"63C2"};
  EXPECT_EQ(lib.CardSet(1, &type, text), code::kPsamFailed);
  // The PIN refusal above has been used up, so this call fails at the selection instead; both give
  // the same code.
  reader.scripted["psam 00A4"] = {"6A82"};
  EXPECT_EQ(lib.CardSet(1, &type, text), code::kPsamFailed);
}

// An absent or empty setting means the default. One that is present but unusable gives no PIN at
// all instead of falling back: 123456 is valid hex but too long, and 12G4 has the right length but
// is not hex. An accepted setting keeps its letter case.
TEST(PsamPinSetting, DefaultOrTheSettingWhenItHasTheBuildsLength) {
  const BuildValues values = testing::CorvexValues();
  EXPECT_EQ(PsamPin(values, nullptr), "9071");
  EXPECT_EQ(PsamPin(values, ""), "9071");
  EXPECT_EQ(PsamPin(values, "12aB"), "12aB");
  EXPECT_EQ(PsamPin(values, "12345"), std::nullopt);
  EXPECT_EQ(PsamPin(values, "123456"), std::nullopt);
  EXPECT_EQ(PsamPin(values, "12G4"), std::nullopt);
}

}  // namespace
}  // namespace cardlib
