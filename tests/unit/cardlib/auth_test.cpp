// External authentication, challenges and signing.
#include <gtest/gtest.h>

#include <cstring>

#include "card_fixture.h"
#include "cardlib/core/result_codes.h"

namespace cardlib {
namespace {

using Auth = testing::IdentifiedCard;
using testing::kAtsFactor;
using testing::kCardNoFactor;

// Sixteen hex digits, so eight bytes. For type 0 it is sent twice: padded with zeros as input to
// the PSAM cipher, then in the clear inside the card's EXTERNAL AUTHENTICATE.
const std::string kTerminalValue = "43535445524D3031";

// The order is fixed by the data: the card's challenge is part of the key data in 80DE, and the
// cryptogram exists only after the cipher is fetched with GET RESPONSE. Lc 18 in sent[1] is 24
// bytes: two factors and the challenge, eight each. Lc 11 in sent[4] is 17: cryptogram 8, clear
// value 8 and the closing 01.
TEST_F(Auth, TypeZeroCommandSequence) {
  ASSERT_EQ(lib.UserCardAuth(0), code::kOk);
  const auto sent = reader.Sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], "card 0084000008");
  EXPECT_EQ(sent[1], "psam 80DE473118" + std::string(kAtsFactor) + kCardNoFactor + "1112131415161718");
  EXPECT_EQ(sent[2], "psam 80FA000010" + kTerminalValue + std::string(16, '0'));
  EXPECT_EQ(sent[3], "psam 00C0000010");
  // Cryptogram = the fake's A0..AF folded: A0^A8 ... = 08 08 ...; then clear value and 01.
  EXPECT_EQ(sent[4], "card 0082000411" "0808080808080808" + kTerminalValue + "01");
}

TEST_F(Auth, TwoChallengeTypes) {
  // Both answers hang on one key and are used up in order, so R1 is all 01 and R2 all 02. Distinct
  // values show which challenge ends up in which command.
  reader.scripted["card 0084000008"] = {"01010101010101019000", "02020202020202029000"};
  ASSERT_EQ(lib.UserCardAuth(5), code::kOk);
  const auto sent = reader.Sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[1], "card 0084000008");
  // The key comes from R2; R1 is enciphered and travels in the clear.
  EXPECT_EQ(sent[2], "psam 80DE272B10" + std::string(kAtsFactor) + "0202020202020202");
  EXPECT_EQ(sent[3], "psam 80FA000010" "0101010101010101" + std::string(16, '0'));
  EXPECT_EQ(sent[5].substr(0, 15), "card 0082008511");
  // Position 31 skips "card " (5), the header with Lc (10) and the cryptogram (16). What remains
  // is R1 followed by the closing 01.
  EXPECT_EQ(sent[5].substr(31), "010101010101010101");
}

TEST_F(Auth, EveryTypesTemplates) {
  struct Case {
    std::uint32_t type;
    const char* keyInit;
    const char* externalAuthenticate;
  };
  const Case cases[] = {
      {1, "80DE473218", "0082008411"}, {2, "80DE473318", "0082008411"},
      {3, "80DE473418", "0082008411"}, {4, "80DE272A10", "0082000511"},
      {6, "80DE472C18", "0082008511"}, {7, "80DE472D18", "0082008611"},
      {8, "80DE472E18", "0082008711"}, {9, "80DE472F18", "0082008511"},
      {10, "80DE273010", "0082008611"},
  };
  for (const Case& c : cases) {
    // Without this the key inits of earlier types would stay in the log, and the check for exactly
    // one would fail on the second case.
    reader.log.clear();
    ASSERT_EQ(lib.UserCardAuth(c.type), code::kOk) << c.type;
    const auto keyInit = reader.SentStartingWith("psam 80DE");
    ASSERT_EQ(keyInit.size(), 1u);
    EXPECT_EQ(keyInit[0].substr(5, 10), c.keyInit) << c.type;
    // Lc in the template counts the diversification data.
    EXPECT_EQ(keyInit[0].size(), 15 + 2 * std::stoul(std::string(c.keyInit + 8), nullptr, 16));
    EXPECT_EQ(reader.SentStartingWith("card 0082").at(0).substr(5, 10), c.externalAuthenticate);
  }
}

// The result code depends on the step that fails. A refused challenge and a lost one are told
// apart, while a refused and a lost EXTERNAL AUTHENTICATE give the same code. A cipher answer of
// 6108 counts as a PSAM failure although 61xx announces data, because 16 bytes are needed.
TEST_F(Auth, FailuresAndTypesOutsideTheTable) {
  EXPECT_EQ(lib.UserCardAuth(11), code::kOk);
  EXPECT_EQ(lib.UserCardAuth(4294967295u), code::kOk);
  EXPECT_TRUE(reader.Sent().empty());
  struct Case {
    const char* name;
    const char* prefix;
    const char* answer;
    int want;
  };
  const Case cases[] = {
      {"cipher answered 6108", "psam 80FA", "6108", code::kPsamFailed},
      {"challenge refused", "card 0084", "6985", code::kNoWriteKey},
      {"challenge lost", "card 0084", nullptr, code::kExchangeFailed},
      {"key init refused", "psam 80DE", "6A88", code::kPsamFailed},
      {"card refuses", "card 0082", "6300", code::kAuthRefused},
      {"card answer lost", "card 0082", nullptr, code::kAuthRefused},
  };
  for (const Case& c : cases) {
    // Aim drops what the previous case set up, so only one step goes wrong in each case.
    reader.Aim(c.prefix, c.answer);
    EXPECT_EQ(lib.UserCardAuth(7), c.want) << c.name;
  }
}

TEST_F(Auth, GetRandom) {
  // Room for 16 random bytes as 32 hex digits and the terminating zero.
  char out[33] = "unchanged";
  // A length of 12 is turned down before any command goes out; 8 and 16 are accepted below.
  EXPECT_EQ(lib.GetRandom(0, 12, out), code::kInvalidArgument);
  EXPECT_TRUE(reader.Sent().empty());
  ASSERT_EQ(lib.GetRandom(1, 16, out), code::kOk);
  EXPECT_EQ(reader.Sent(), std::vector<std::string>{"psam 0084000010"});
  EXPECT_STREQ(out, "1112131415161718191A1B1C1D1E1F20");
  ASSERT_EQ(lib.GetRandom(0, 8, out), code::kOk);
  EXPECT_EQ(reader.Sent().back(), "card 0084000008");
  reader.scripted["card 0084"] = {"6D00", "0102030405060708090A9000"};
  EXPECT_EQ(lib.GetRandom(0, 8, out), code::kInvalidArgument);
  EXPECT_EQ(lib.GetRandom(0, 8, out), code::kInvalidArgument);  // more than asked
  // Neither the refused answer nor the ten-byte one reached the output: it still holds the eight
  // bytes of the last good call.
  EXPECT_STREQ(out, "1112131415161718");
  reader.failing["card 0084"] = 1;
  EXPECT_EQ(lib.GetRandom(0, 8, out), code::kExchangeFailed);
}

TEST_F(Auth, SignRec) {
  ASSERT_EQ(lib.SignRec("EF05", 3, 1), code::kOk);
  const auto sent = reader.Sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0], "card 00A4000002EF05");
  EXPECT_EQ(sent[1], "card 0084000008");
  EXPECT_EQ(sent[2], "psam 80DE480518" + std::string(kAtsFactor) + kCardNoFactor + "1112131415161718");
  // Lc 20 is 32 bytes: 16 zero bytes, the five header bytes of the coming card command, the 80
  // marker and ten zero bytes. The header already carries Lc 04 for the MAC that follows it.
  EXPECT_EQ(sent[3], "psam 80FA050020" + std::string(32, '0') + "84D2030404" "80" + std::string(20, '0'));
  EXPECT_EQ(sent[4], "psam 00C0000004");
  EXPECT_EQ(sent[5], "card 84D2030404" "A0A1A2A3");
  reader.log.clear();
  ASSERT_EQ(lib.SignRec("EF06", 2, 0), code::kOk);
  EXPECT_EQ(reader.SentStartingWith("card 840C").at(0), "card 840C020404" "A0A1A2A3");

  reader.log.clear();
  EXPECT_EQ(lib.SignRec("EF05", 3, 2), code::kInvalidLayout);
  EXPECT_EQ(lib.SignRec("EF07", 3, 1), code::kInvalidLayout);
  EXPECT_TRUE(reader.Sent().empty());
  // Each scripted answer is used up by the call that fails on it, so the next call gets past that
  // step and fails at a later one: challenge, MAC computation, then the signing command itself.
  reader.scripted["card 0084"] = {"6985"};
  EXPECT_EQ(lib.SignRec("EF05", 3, 1), code::kReadRefused);
  reader.scripted["psam 80FA"] = {"6985"};
  EXPECT_EQ(lib.SignRec("EF05", 3, 1), code::kPsamFailed);
  reader.scripted["card 84D2"] = {"6988"};
  EXPECT_EQ(lib.SignRec("EF05", 3, 1), code::kSignFailed);
}

}  // namespace
}  // namespace cardlib
