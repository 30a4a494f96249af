// The issuing card model: its factors, file selection, secured record writes that it
// deciphers and checks itself, signing and external authentication.
#include <gtest/gtest.h>

#include "model_terminal.h"

namespace {

using namespace simcpu;

// Drives the card model through a ModelTerminal, which also runs the PSAM side that enciphers,
// computes MACs and prepares keys. SetUp readies the PSAM before each test. A test selects a file,
// sends commands written as hex, compares the status words and then looks into the card's files
// directly, so that a refusal is also seen to have stored nothing. Order matters throughout: a
// challenge has to come right before the command that relies on it, so no other card command may
// be slipped in between.
class SimCard : public ::testing::Test {
 protected:
  void SetUp() override { t.PreparePsam(); }
  ModelTerminal t;
};

TEST_F(SimCard, BothFactorRulesFindTheCardsFactors) {
  const std::string ats = sim::ToHex(t.card.AnswerToReset());
  EXPECT_EQ(t.card.AnswerToReset()[0], t.card.AnswerToReset().size());
  // The offsets count hex digits, two to a byte: 18 is byte 9, and 16 digits are eight bytes.
  EXPECT_EQ(ats.substr(18, 16), sim::ToHex(kAtsFactor)) << "ATS bytes 9 to 16";
  EXPECT_EQ(ats.find("0081"), 18u) << "the first 00 81 starts the same eight bytes";

  t.SelectOnCard({"DDF1", "EF05"});
  const Answer record = t.ToCard(H("00b2390005"));
  ASSERT_EQ(record.sw, 0x9000);
  // Skips two bytes and takes the next three as six digits. The factor is made of their character
  // codes, not their values: bytes 12 34 56 would give the characters 123456, then 00 to fill
  // eight bytes.
  const std::string digits = sim::ToHex(record.data).substr(4, 6);
  EXPECT_EQ(Cat(Bytes(digits.begin(), digits.end()), {'0', '0'}), kCardNoFactor);
}

// Only a GET CHALLENGE answered 9000 gives new challenges: any other command between the
// challenge and the secured command, one with INS 84 included, uses them up.
TEST_F(SimCard, RefusedChallengeCommandsUseTheChallengesUp) {
  t.SelectOnCard({"DDF1", "DF02", "EF07"});
  const Bytes record(120, 0x44);
  const struct {
    const char* apdu;
    std::uint16_t sw;
  } between[] = {
      {"0084010008", 0x6A86},  // GET CHALLENGE with wrong P1
      {"008400000801", 0x6700},  // GET CHALLENGE with a data byte
      {"8084000008", 0x6E00},  // INS 84 in another class
  };
  for (const auto& c : between) {
    SCOPED_TRACE(c.apdu);
    // The secured command is built first, so its challenge is already drawn when the refused
    // command goes to the card.
    const Bytes command = t.BuildSecured("80DE480418", H("04E2000084"), record);
    EXPECT_EQ(t.ToCard(H(c.apdu)).sw, c.sw);
    EXPECT_EQ(t.ToCard(command).sw, 0x6984);
  }
  EXPECT_TRUE(t.File("DDF1/DF02/EF07").records.empty());
  // Types 4-10 of external authentication look at the last two: a refused one between
  // them leaves none.
  t.Challenge();
  EXPECT_EQ(t.ToCard(H("0084010008")).sw, 0x6A86);
  t.Challenge();
  // The 17 bytes match the Lc of 11 hex, so the length is right and the refusal comes from the
  // missing pair of challenges.
  EXPECT_EQ(t.ToCard(Cat(H("0082008511"), Bytes(17, 1))).sw, 0x6984);
}

TEST_F(SimCard, SelectFindsTheNeighbourhoodOfTheCurrentDirectory) {
  t.card.Reset();
  // The steps form one walk, each starting where the one before left off, so their order cannot
  // change. EF07 is missing in DDF1, found in DF02, and missing again once DF01, the neighbour of
  // DF02, is selected.
  const struct {
    const char* fid;
    std::uint16_t sw;
  } steps[] = {
      {"DF01", 0x6A82}, {"DDF1", 0x9000}, {"EF07", 0x6A82}, {"DF02", 0x9000},
      {"EF07", 0x9000}, {"DF01", 0x9000}, {"EF07", 0x6A82}, {"DDF1", 0x9000},
      {"3F00", 0x9000}, {"0018", 0x9000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.fid);
    EXPECT_EQ(t.ToCard(H(std::string("00A4000C02") + step.fid)).sw, step.sw);
  }
}

TEST_F(SimCard, SecuredAppendIsStoredAndReadBack) {
  t.SelectOnCard({"DDF1", "DF02", "EF07"});
  Bytes record(120);
  // The values wrap past 255 (index 86 gives 258, stored as 2), so the bytes vary along the record
  // and a shifted or swapped block would show on reading back.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 3);
  EXPECT_EQ(t.SecureWrite("80DE480418", H("04E2000084"), record).sw, 0x9000);
  // 80 hex is 128: the 120 bytes of the record filled up to whole blocks of 16. With the 4 bytes
  // of the MAC that makes 132, the Lc of 84 in the header.
  EXPECT_EQ(t.lastEncipher[4], 0x80);
  EXPECT_EQ(t.lastMac[4], 0xA0);
  const Answer back = t.ToCard(H("00B2010400"));
  EXPECT_EQ(back.sw, 0x9000);
  EXPECT_EQ(back.data, record);

  ASSERT_EQ(t.ToCard(H("00A4000002EF08")).sw, 0x9000);
  // 24 bytes fill up to 32, and 4 more for the MAC give the Lc of 24 hex.
  EXPECT_EQ(t.SecureWrite("80DE480418", H("04E2000024"), Bytes(24, 0xE8)).sw, 0x9000);
  EXPECT_EQ(t.File("DDF1/DF02/EF08").records, std::vector<Bytes>{Bytes(24, 0xE8)});
}

TEST_F(SimCard, RefusedAppendsStoreNothing) {
  t.SelectOnCard({"DDF1", "DF02", "EF07"});
  const Bytes record(120, 0x07);
  // Flipping one bit makes the byte differ whatever it held. Offsets 3, 12 and 20 below each hit a
  // different part of the key's input, and 127 is the last byte of the cipher text.
  const auto flip = [](std::size_t at) { return [at](Bytes& b) { b[at] ^= 0x01; }; };
  const struct {
    const char* name;
    const char* keyInit;
    Terminal::Spoilers spoil;
    bool spoilMac;
    std::size_t length;
    std::uint16_t sw;
  } cases[] = {
      {"spoiled MAC", "80DE480418", {}, true, 120, 0x6988},
      {"wrong ATS factor", "80DE480418", {flip(3), nullptr}, false, 120, 0x6988},
      {"wrong card-number factor", "80DE480418", {flip(12), nullptr}, false, 120, 0x6988},
      {"wrong challenge", "80DE480418", {flip(20), nullptr}, false, 120, 0x6988},
      {"another directory's key", "80DE480518", {}, false, 120, 0x6988},
      {"cipher text that deciphers to no record", "80DE480418", {nullptr, flip(127)}, false,
       120, 0x6988},
      {"a record of 119 bytes", "80DE480418", {}, false, 119, 0x6700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.Os().SpoilNextMac(c.spoilMac);
    EXPECT_EQ(t.SecureWrite(c.keyInit, H("04E2000084"), Bytes(c.length, 0x07), c.spoil).sw, c.sw);
  }
  // Checked once after all the cases: a single append wrongly accepted would leave a record here.
  EXPECT_TRUE(t.File("DDF1/DF02/EF07").records.empty());

  // A challenge serves the command right after it, and once.
  const Bytes command = t.BuildSecured("80DE480418", H("04E2000084"), record);
  // The read is refused because the file is still empty, yet it uses up the challenge that
  // `command` was built on.
  EXPECT_EQ(t.ToCard(H("00B2010400")).sw, 0x6A83);
  EXPECT_EQ(t.ToCard(command).sw, 0x6984);
  const Bytes fresh = t.BuildSecured("80DE480418", H("04E2000084"), record);
  EXPECT_EQ(t.ToCard(fresh).sw, 0x9000);
  EXPECT_EQ(t.ToCard(fresh).sw, 0x6984) << "no replay";
  EXPECT_EQ(t.File("DDF1/DF02/EF07").records.size(), 1u);

  // Starts at 1 because `fresh` has already stored one record; 19 more make 20, and the next finds
  // the file full.
  for (int i = 1; i < 20; ++i) ASSERT_EQ(t.SecureWrite("80DE480418", H("04E2000084"), record).sw, 0x9000);
  EXPECT_EQ(t.SecureWrite("80DE480418", H("04E2000084"), record).sw, 0x6A84) << "full";
  // The length is right (78 hex is 120), so what is refused is the missing protection.
  EXPECT_EQ(t.ToCard(Cat(H("00E2000078"), record)).sw, 0x6982) << "plain append";
}

TEST_F(SimCard, SecuredUpdateUnderEachDirectorysKey) {
  const struct {
    std::initializer_list<const char*> path;
    const char* file;
    const char* keyInit;
  } dirs[] = {
      {{"DDF1", "EF05"}, "DDF1/EF05", "80DE280210"},
      {{"DDF1", "DF01", "EF05"}, "DDF1/DF01/EF05", "80DE280310"},
      {{"DDF1", "DF02", "EF05"}, "DDF1/DF02/EF05", "80DE480418"},
      {{"DDF1", "DF03", "EF05"}, "DDF1/DF03/EF05", "80DE480518"},
  };
  for (const auto& d : dirs) {
    SCOPED_TRACE(d.file);
    t.SelectOnCard(d.path);
    // Items of 4 and 3 bytes: one block each, Lc 14; an item of 15 bytes: two, Lc 24.
    EXPECT_EQ(t.SecureWrite(d.keyInit, H("04DC020414"), H("0102AABB")).sw, 0x9000);
    EXPECT_EQ(t.SecureWrite(d.keyInit, H("04DC030414"), H("0201CC")).sw, 0x9000);
    const Bytes item15 = Cat(H("070D"), Bytes(13, 0x77));
    EXPECT_EQ(t.SecureWrite(d.keyInit, H("04DC040424"), item15).sw, 0x9000);
    const auto& records = t.File(d.file).records;
    // P1 counts records from 1 and the vector from 0: the update of record 02 lands at index 1.
    EXPECT_EQ(records.at(1), H("0102AABB"));
    EXPECT_EQ(records.at(2), H("0201CC"));
    EXPECT_EQ(records.at(3), item15);
    EXPECT_EQ(t.ToCard(H("00B2020400")).data, H("0102AABB"));
  }
  t.SelectOnCard({"DDF1", "DF01", "EF05"});
  EXPECT_EQ(t.SecureWrite("80DE480418", H("04DC010414"), H("0102AABB")).sw, 0x6988)
      << "DF02's key in DF01";
  EXPECT_EQ(t.SecureWrite("80DE280310", H("04DC090414"), H("0102AABB")).sw, 0x6A83);
  EXPECT_EQ(t.ToCard(H("00DC0104040102AABB")).sw, 0x6982) << "plain update";
  // Two of the refused updates, the one under the wrong key and the plain one, aimed at record 1,
  // which still holds its old content.
  EXPECT_EQ(t.File("DDF1/DF01/EF05").records.at(0), H("0100"));
}

TEST_F(SimCard, SigningVerifiedByMac) {
  // One signing round: a new challenge, the key prepared from it, then a MAC over the header
  // alone, sent as the command's only data. If no MAC comes back the bare header is sent, and the
  // status check at the caller fails.
  const auto sign = [&](const std::string& header) {
    const Bytes challenge = t.Challenge();
    EXPECT_EQ(t.KeyInit("80DE480518", Terminal::Diversification("80DE480518", challenge)),
              0x9000);
    const auto mac = t.Mac(H(header));
    EXPECT_EQ(t.lastMac[4], 0x20);
    return t.ToCard(Cat(H(header), mac.value_or(Bytes{}))).sw;
  };
  t.SelectOnCard({"DDF1", "EF05"});
  EXPECT_EQ(sign("84D2030404"), 0x9000);
  // Signed records are kept by their number from 1, as in P1, unlike the indexes of `records`.
  EXPECT_EQ(t.File("DDF1/EF05").signedRecords, std::set<unsigned>{3});
  t.Os().SpoilNextMac(true);
  EXPECT_EQ(sign("84D2040404"), 0x6988);
  EXPECT_EQ(sign("840C030404"), 0x9000);
  // Empty also shows that the spoiled MAC left record 4 unsigned; otherwise it would remain after
  // record 3 is cleared.
  EXPECT_TRUE(t.File("DDF1/EF05").signedRecords.empty());
  EXPECT_EQ(sign("84D2090404"), 0x6A83);

  t.SelectOnCard({"DDF1", "EF06"});
  EXPECT_EQ(sign("84D2010404"), 0x9000);
  EXPECT_EQ(t.File("DDF1/EF06").signedRecords, std::set<unsigned>{1});
  t.SelectOnCard({"DDF1", "DF02", "EF07"});
  EXPECT_EQ(sign("84D2010404"), 0x6981) << "not a signable file";
}

// Every authentication type: its key init, its EXTERNAL AUTHENTICATE, and a directory
// where it holds and one where it does not.
struct AuthType {
  unsigned type;
  const char* keyInit;
  const char* externalAuth;
  // An empty `wrong` means there is no directory where the type should fail.
  std::initializer_list<const char*> home, wrong;
};

// Entries stand in the order of their type, since a test picks type 6 by its index.
const AuthType kAuthTypes[] = {
    {0, "80DE473118", "0082000411", {"DDF1", "DF03"}, {}},
    {1, "80DE473218", "0082008411", {"DDF1"}, {"DDF1", "DF01"}},
    {2, "80DE473318", "0082008411", {"DDF1", "DF01"}, {"DDF1"}},
    {3, "80DE473418", "0082008411", {"DDF1", "DF02"}, {"DDF1", "DF03"}},
    {4, "80DE272A10", "0082000511", {"DDF1", "DF01"}, {}},
    {5, "80DE272B10", "0082008511", {"DDF1"}, {"DDF1", "DF03"}},
    {6, "80DE472C18", "0082008511", {"DDF1", "DF01"}, {"DDF1", "DF02"}},
    {7, "80DE472D18", "0082008611", {"DDF1", "DF03"}, {"DDF1"}},
    {8, "80DE472E18", "0082008711", {"DDF1", "DF03"}, {"DDF1", "DF01"}},
    {9, "80DE472F18", "0082008511", {"DDF1", "DF02"}, {"DDF1"}},
    {10, "80DE273010", "0082008611", {"DDF1"}, {"DDF1", "DF03"}},
};

const Bytes kTerminalValue = H("5445524D494E414C");

class SimAuth : public SimCard {
 protected:
  // The library's sequence; `spoil` may change the cryptogram or the clear value after
  // the PSAM's cipher, `clear` replaces the value enciphered and sent.
  std::uint16_t Authenticate(const AuthType& a, const std::function<void(Bytes&)>& spoil = nullptr,
                             const std::optional<Bytes>& clearValue = std::nullopt) {
    // From type 4 on, the first challenge is the value enciphered and the second goes into the
    // key. The lower types use one challenge for the key and encipher the terminal's value.
    const bool two = a.type >= 4;
    const Bytes r1 = t.Challenge();
    const Bytes r2 = two ? t.Challenge() : r1;
    EXPECT_EQ(t.KeyInit(a.keyInit, Terminal::Diversification(a.keyInit, r2)), 0x9000);
    const Bytes clear = clearValue.value_or(two ? r1 : kTerminalValue);
    // Eight clear bytes and eight zeros make the one block of 16 that the PSAM enciphers.
    const auto block = t.Compute(Cat(H("80FA000010"), Cat(clear, Bytes(8, 0))));
    EXPECT_TRUE(block);
    EXPECT_EQ(t.lastPsamCommand, H("00C0000010"));
    const Bytes folded = sim::crypto::FoldHalves(block.value_or(Bytes(16, 0)));
    // Layout that the spoilers count on: bytes 0 to 7 cryptogram, 8 to 15 clear value, 16 the
    // closing 01; 17 in all, the Lc of 11 hex.
    Bytes data = Cat(Cat(folded, clear), {0x01});
    if (spoil) spoil(data);
    return t.ToCard(Cat(H(a.externalAuth), data)).sw;
  }
};

TEST_F(SimAuth, EveryTypeHoldsInItsDirectoryAndFailsInAnother) {
  for (const AuthType& a : kAuthTypes) {
    SCOPED_TRACE(a.type);
    t.SelectOnCard(a.home);
    EXPECT_EQ(Authenticate(a), 0x9000);
    if (a.wrong.size() == 0) continue;  // a key of the master file holds everywhere
    t.SelectOnCard(a.wrong);
    const std::uint16_t sw = Authenticate(a);
    // Both refusals will do: 6A88, or 63Cx, where the mask drops the count of tries left in the
    // last digit.
    EXPECT_TRUE(sw == 0x6A88 || (sw & 0xFFF0) == 0x63C0) << std::hex << sw;
  }
}

TEST_F(SimAuth, WrongCryptogramOrClearValueCountsDownTheTries) {
  const AuthType& six = kAuthTypes[6];
  t.SelectOnCard(six.home);
  // Each failure takes one from 15 tries, so the status runs CE, CD, CC for 14, 13 and 12 left.
  EXPECT_EQ(Authenticate(six, [](Bytes& d) { d[0] ^= 0x80; }), 0x63CE) << "cryptogram";
  EXPECT_EQ(Authenticate(six, [](Bytes& d) { d[8] ^= 0x01; }), 0x63CD) << "clear value";
  EXPECT_EQ(Authenticate(six, nullptr, kTerminalValue), 0x63CC) << "a sound cryptogram, not of R1";
  EXPECT_EQ(Authenticate(six, [](Bytes& d) { d[16] = 0x02; }), 0x6A80);
  EXPECT_EQ(Authenticate(six), 0x9000);
  // The success just before restored all 15 tries, so the count starts at 14 again and reaches 0
  // after 15 failures.
  for (int left = 14; left >= 0; --left) {
    ASSERT_EQ(Authenticate(six, [](Bytes& d) { d[1] ^= 0x01; }), 0x63C0 | left);
  }
  EXPECT_EQ(Authenticate(six), 0x6983) << "blocked";
  t.Os().Fresh();
  t.SelectOnCard(six.home);
  EXPECT_EQ(Authenticate(six), 0x9000);

  // Types 4-10 need the two challenges right before.
  t.Challenge();
  // The authentication before used up its own pair, so only the one new challenge is there.
  EXPECT_EQ(t.ToCard(Cat(H("0082008511"), Bytes(17, 1))).sw, 0x6984);
}

}  // namespace
