// What the ZELT build does differently, through the shared card logic over the ZELT back
// end and a fake of the outside library's calls.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cardlib/core/card_lib.h"
#include "cardlib/core/exchange.h"
#include "cardlib/core/hex.h"
#include "cardlib/zelt/zelt_backend.h"
#include "fake_vqm.h"

namespace zelt_test {
namespace {

using cardlib::BytesToHex;
using cardlib::HexToBytes;
using Log = std::vector<std::string>;

// Gives each test a fresh fake with the back end and the card library stacked on it. The
// declaration order matters: members are built from top to bottom, and backEnd is constructed from
// fake and lib from backEnd.
class ZeltBuild : public ::testing::Test {
 protected:
  FakeVqm fake;
  // Pauses are handed to the fake instead of being slept through, so they appear in its log in
  // order with the calls, as in "pause 100".
  cardlib::zelt::ZeltBackEnd backEnd{fake, [this](std::chrono::milliseconds p) { fake.Pause(p); }};
  cardlib::CardLib lib{backEnd};
  // The marker differs from the types expected below, so a test can see that CardSet stored one.
  std::uint8_t type = 0x55;
  std::array<char, cardlib::kCardTextSize> text{};
};

TEST_F(ZeltBuild, ReadsBinaryInPiecesOf64Bytes) {
  std::vector<std::uint8_t> out(300);
  ASSERT_EQ(lib.ReadBin(0, "EF01", out.data(), 300, 16), 0);
  // Five reads and one block that is not a read: 300 = 4 x 64 + 44.
  ASSERT_EQ(fake.blocks.size(), 6u);
  for (const Bytes& block : fake.blocks) {
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 2), (Bytes{0x0A, 0x01}));
  }
  std::vector<std::string> reads;
  for (const Bytes& apdu : fake.CardCommands(0xB0)) reads.push_back(BytesToHex(apdu));
  // The offset is in the middle four digits and the length in the last two. Starting at 16 it runs
  // 0010, 0050, 0090, 00D0, 0110, and the last length is 2C, which is 44.
  EXPECT_EQ(reads, (std::vector<std::string>{"00B0001040", "00B0005040", "00B0009040",
                                             "00B000D040", "00B001102C"}));
  // Each piece's bytes land at their own place: card byte 16 + i.
  for (std::size_t i : {0u, 63u, 64u, 255u, 256u, 299u}) {
    EXPECT_EQ(out[i], static_cast<std::uint8_t>(16 + i)) << i;
  }
}

TEST_F(ZeltBuild, PreparesThePsamWithItsMasterFileAndAThreeBytePin) {
  ASSERT_EQ(lib.CardSet(1, &type, text.data()), 0);
  EXPECT_EQ(type, 2);
  EXPECT_STREQ(text.data(), "3B6C0002");
  std::vector<std::string> sent;
  for (const Bytes& apdu : fake.psamApdus) sent.push_back(BytesToHex(apdu));
  // The order is part of the check: 3F00 is selected first, then DF01, and the PIN command with
  // its length byte 03 comes last.
  EXPECT_EQ(sent, (std::vector<std::string>{"00A40000023F00", "00A4000002DF01",
                                            "0020000003482906"}));
  // Just the first two log entries are compared, so the calls that follow may change without
  // failing here.
  EXPECT_EQ(Log(fake.log.begin(), fake.log.begin() + 2), (Log{"775 1", "770"}));
}

TEST_F(ZeltBuild, MasterFileSelectCountsOnlyWithATwoByteAnswer) {
  // The length of the answer decides, not its content: 6A 82 passes with its two bytes, while four
  // bytes ending in 90 00 give 105, as an empty answer does.
  struct Case {
    Bytes answer;
    int result;
  } cases[] = {
      {{0x90, 0x00}, 0},
      {{0x6A, 0x82}, 0},  // a status word alone, whatever it says
      {{}, 105},
      {{0x3F, 0x00, 0x90, 0x00}, 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(BytesToHex(c.answer));
    // A new fake for each case keeps the count of PSAM commands from adding up across the cases.
    FakeVqm vqm;
    cardlib::zelt::ZeltBackEnd reader{vqm, [](std::chrono::milliseconds) {}};
    cardlib::CardLib card{reader};
    vqm.nextPsamAnswer = c.answer;
    EXPECT_EQ(card.CardSet(1, &type, text.data()), c.result);
    // Not done: nothing more goes to the PSAM.
    EXPECT_EQ(vqm.psamApdus.size(), c.result == 0 ? 3u : 1u);
  }
}

TEST_F(ZeltBuild, WritesRecordsFromTheCallersFirstRecord) {
  ASSERT_EQ(lib.SelectFile(0, "DDF1"), 0);
  // Two entries of number, length and data: 01 02 AA BB and 02 01 CC.
  const Bytes data = {0x01, 0x02, 0xAA, 0xBB, 0x02, 0x01, 0xCC};
  ASSERT_EQ(lib.WriteRec("EF01", data.data(), static_cast<unsigned>(data.size()), 5, 2), 0);
  const auto updates = fake.CardCommands(0xDC);
  ASSERT_EQ(updates.size(), 2u);
  // The record number follows the argument 5, giving 05 and 06, and not the numbers 01 and 02
  // inside the data. The comparison stops after ten digits, the five header bytes, and leaves the
  // rest of the command unchecked.
  EXPECT_EQ(BytesToHex(updates[0]).substr(0, 10), "04DC050414");
  EXPECT_EQ(BytesToHex(updates[1]).substr(0, 10), "04DC060414");
}

TEST_F(ZeltBuild, SearchesBeforeActivationAndLeavesType204WhenNoCardAnswers) {
  fake.fail[700] = 0x01;
  EXPECT_EQ(lib.CardSet(0, &type, text.data()), 2);
  EXPECT_EQ(type, cardlib::kCardTypeUnknown);
  // The log ends at the failing 700: neither the second pause nor 701 follows, as they do when a
  // card answers.
  EXPECT_EQ(fake.log, (Log{"712 100", "pause 100", "700 0"}));

  // The call above already left the unknown type here, so the marker is needed to show that a
  // refused first argument stores it too.
  type = 0x55;
  EXPECT_EQ(lib.CardSet(7, &type, text.data()), 6);
  EXPECT_EQ(type, cardlib::kCardTypeUnknown);
}

TEST_F(ZeltBuild, TakesTheAtsFactorFromTheFirst0081Pair) {
  ASSERT_EQ(lib.CardSet(0, &type, text.data()), 0);
  EXPECT_EQ(type, 1);
  // 701 comes after 700 with a pause before each, and 753 is called once ahead of the three 754
  // calls.
  EXPECT_EQ(fake.log, (Log{"712 100", "pause 100", "700 0", "pause 100", "701 0", "753 1", "754",
                           "754", "754"}));
  // The factor is eight bytes: the pair 00 81 itself and the six bytes after it.
  EXPECT_EQ(lib.AtsFactor(), "0081112233445566");
  EXPECT_EQ(lib.CardNoFactor(), "3938373635343030");
}

TEST_F(ZeltBuild, AnAtsWithoutThePairGivesNoFactor) {
  // Both values occur, but 00 is followed by 71 or 11 and 81 by 00, so the pair in the right order
  // is not there.
  fake.ats = {0x0D, 0x78, 0x00, 0x71, 0x81, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  EXPECT_EQ(lib.CardSet(0, &type, text.data()), 103);
  // The type is stored although the call fails with 103, so a caller cannot take a known type as a
  // sign of success.
  EXPECT_EQ(type, 1);
  EXPECT_EQ(lib.AtsFactor(), "");
  EXPECT_TRUE(fake.blocks.empty());
}

// An empty answer gives 5 and a failed call gives 4. A reader result that happens to be 5 must
// still come out as 4, or the two cases could not be told apart.
TEST_F(ZeltBuild, ExchangeResults) {
  struct Case {
    const char* name;
    bool psam;
    int ordinal;
    std::uint16_t result;
    std::optional<Bytes> psamAnswer;
    int expected;
  } cases[] = {
      {"empty PSAM answer", true, 0, 0, Bytes{}, 5},
      {"PSAM call fails", true, 772, 0x17, std::nullopt, 4},
      {"PSAM call fails with the reader's own 5", true, 772, 5, std::nullopt, 4},
      {"user-card block fails", false, 754, 0x17, std::nullopt, 4},
      {"user-card block fails with the reader's own 5", false, 754, 5, std::nullopt, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVqm vqm;
    cardlib::zelt::ZeltBackEnd reader{vqm, [](std::chrono::milliseconds) {}};
    // Ordinal 0 stands for no forced failure; the empty-answer row uses it, since there the call
    // itself succeeds.
    if (c.ordinal != 0) vqm.fail[c.ordinal] = c.result;
    vqm.nextPsamAnswer = c.psamAnswer;
    cardlib::CardAnswer answer;
    const int got = c.psam ? cardlib::ExchangePsam(reader, "0084000008", answer)
                           : cardlib::ExchangeUserCard(reader, "0084000008", answer);
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(ZeltBuild, UserCardAnswerLosesItsPrologue) {
  cardlib::CardAnswer answer;
  ASSERT_EQ(cardlib::ExchangeUserCard(backEnd, "0084000008", answer), 0);
  EXPECT_EQ(answer.data, "C1C1C1C1C1C1C1C1");
  EXPECT_EQ(answer.sw, "9000");
  // On the way out the prologue 0A 01 is put in front of the command; on the way back it is taken
  // off before the answer is split into data and status word.
  EXPECT_EQ(fake.blocks.at(0), HexToBytes("0A010084000008"));
}

TEST_F(ZeltBuild, DeviceControlAndSession) {
  // The beep value counts in tens of milliseconds: 20 gives a pause of 200. The LED row uses
  // 0x0100 because its low byte is zero, so looking at that byte alone would switch the LED off.
  struct Case {
    const char* name;
    int code;
    std::uint16_t value;
    bool offFails;
    int result;
    Log log;
  } cases[] = {
      {"beep 20 sounds 200 ms", 1, 20, false, 0, {"106 1", "pause 200", "106 0"}},
      {"the beeper-off result decides", 1, 20, true, 5, {"106 1", "pause 200", "106 0"}},
      {"LED on for any nonzero value", 2, 0x0100, false, 0, {"105 1"}},
      {"LED off", 2, 0, false, 0, {"105 0"}},
      {"unknown code", 3, 1, false, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.log.clear();
    // Set from the row each time, so the failure asked for in the second row does not carry over
    // to the later ones.
    fake.beeperOffFails = c.offFails;
    EXPECT_EQ(lib.IoControl(c.code, &c.value), c.result);
    EXPECT_EQ(fake.log, c.log);
  }

  fake.log.clear();
  EXPECT_EQ(lib.Open(), 114);  // no card-data library loaded
  EXPECT_EQ(lib.Close(), 114);
  // The log covers both calls together: 101 comes before 100 as well as after it.
  EXPECT_EQ(fake.log, (Log{"101", "100 10 115200", "101"}));
  // A failing 100 changes the result of Open from 114 to 10, so the reader's failure is reported
  // ahead of the absent library.
  fake.fail[100] = 16;
  EXPECT_EQ(lib.Open(), 10);
}

TEST_F(ZeltBuild, VersionText) {
  // The text has 22 characters, so 23 bytes hold it exactly with its terminator.
  std::array<char, 23> version{};
  ASSERT_EQ(lib.GetVersion(version.data()), 0);
  EXPECT_STREQ(version.data(), "TALV Card Dll Ver 1.23");
}

}  // namespace
}  // namespace zelt_test
