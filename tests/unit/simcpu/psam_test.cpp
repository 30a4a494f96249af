// The PSAM model: its directory and PIN, key inits and the FA computations fetched with
// GET RESPONSE.
#include <gtest/gtest.h>

#include "model_terminal.h"

namespace {

using namespace simcpu;

TEST(SimPsam, PinGuardsTheKeysOfDf01) {
  ModelTerminal t;
  const Bytes keyInit = Cat(H("80DE480418"), Bytes(24, 0x11));
  struct Step {
    const char* apdu;
    std::uint16_t sw;
  };
  const Step steps[] = {
      {"00A40000023F00", 0x6106},  // two bytes, as a T=0 module answers
      {"00C0000006", 0x9000},
      {"00200000029071", 0x6A88},  // no PIN in the master file
      {"00A4000002DF01", 0x6106},
      {"00200000029999", 0x63C4},
      {"0020000003907100", 0x6700},
      {"80DE480418", 0x6700},
      {"00200000029071", 0x9000},
      {"00A4000C023F00", 0x9000},  // leaving DF01 forgets the PIN
      {"00A4000C02DF01", 0x9000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.apdu);
    EXPECT_EQ(t.ToPsam(H(step.apdu)).sw, step.sw);
  }
  EXPECT_EQ(t.ToPsam(keyInit).sw, 0x6982);
  ASSERT_EQ(t.ToPsam(H("00200000029071")).sw, 0x9000);
  EXPECT_EQ(t.ToPsam(keyInit).sw, 0x9000);

  for (int i = 4; i >= 0; --i) EXPECT_EQ(t.ToPsam(H("00200000020000")).sw, 0x63C0 | i);
  EXPECT_EQ(t.ToPsam(H("00200000029071")).sw, 0x6983) << "blocked";
  t.psam.As<sim::cards::Psam>()->SetPin(H("9071"));
  EXPECT_EQ(t.ToPsam(H("00200000029071")).sw, 0x9000) << "a new PIN restores the tries";
}

TEST(SimPsam, ThreeBytePinOfTheZeltBuild) {
  ModelTerminal t(H("482906"));
  ASSERT_EQ(t.ToPsam(H("00A4000002DF01")).sw >> 8, 0x61);
  EXPECT_EQ(t.ToPsam(H("00200000029071")).sw, 0x6700);
  EXPECT_EQ(t.ToPsam(H("0020000003482906")).sw, 0x9000);
}

TEST(SimPsam, KeyInitChecksKeyAndFactorCount) {
  ModelTerminal t;
  t.PreparePsam();
  const struct {
    const char* tmpl;
    std::size_t bytes;
    std::uint16_t sw;
  } cases[] = {
      {"80DE280210", 16, 0x9000}, {"80DE480418", 24, 0x9000}, {"80DE272B10", 16, 0x9000},
      {"80DE280218", 24, 0x6700}, {"80DE480410", 16, 0x6700}, {"80DE480618", 24, 0x6A88},
      {"80DE473518", 24, 0x6A88},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    Bytes apdu = H(c.tmpl);
    apdu[4] = static_cast<std::uint8_t>(c.bytes);
    EXPECT_EQ(t.ToPsam(Cat(apdu, Bytes(c.bytes, 0x22))).sw, c.sw);
  }
}

// The session key lives only while the key init that made it stands: a refused key init
// or the loss of the verified PIN (a SELECT of another folder) takes it away.
TEST(SimPsam, RefusedKeyInitOrLostPinClearsTheSessionKey) {
  ModelTerminal t;
  t.PreparePsam();
  const Bytes diversification = Cat(Cat(kAtsFactor, kCardNoFactor), Bytes(8, 0x33));
  const Bytes compute = Cat(H("80FA000010"), Bytes(16, 0));
  const struct {
    const char* name;
    Bytes apdus;  // sent after a good key init, each answered as `sw`
    std::uint16_t sw;
  } cases[] = {
      {"unknown key", Cat(H("80DE480618"), diversification), 0x6A88},
      {"wrong length", Cat(H("80DE480410"), Bytes(16, 0x33)), 0x6700},
      {"no data", H("80DE480418"), 0x6700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(t.KeyInit("80DE480418", diversification), 0x9000);
    EXPECT_EQ(t.ToPsam(c.apdus).sw, c.sw);
    EXPECT_EQ(t.ToPsam(compute).sw, 0x6985);
  }
  // Leaving DF01 and coming back: the PIN is gone, and so is the key.
  ASSERT_EQ(t.KeyInit("80DE480418", diversification), 0x9000);
  ASSERT_EQ(t.ToPsam(H("00A4000C023F00")).sw, 0x9000);
  ASSERT_EQ(t.ToPsam(H("00A4000C02DF01")).sw, 0x9000);
  EXPECT_EQ(t.ToPsam(compute).sw, 0x6985);
  // A new PIN set on the module ends the verified one too.
  t.PreparePsam();
  ASSERT_EQ(t.KeyInit("80DE480418", diversification), 0x9000);
  t.psam.As<sim::cards::Psam>()->SetPin(H("9071"));
  EXPECT_EQ(t.ToPsam(compute).sw, 0x6985);
}

TEST(SimPsam, LengthsOfA120ByteAppendAndOneComputationPerKeyInit) {
  ModelTerminal t;
  t.PreparePsam();
  const Bytes diversification = Cat(Cat(kAtsFactor, kCardNoFactor), Bytes(8, 0x33));
  EXPECT_EQ(t.ToPsam(Cat(H("80FA000010"), Bytes(16, 0))).sw, 0x6985) << "no key init yet";

  ASSERT_EQ(t.KeyInit("80DE480418", diversification), 0x9000);
  const auto cipher = t.Encipher(Bytes(120, 0x5A));
  ASSERT_TRUE(cipher);
  EXPECT_EQ(t.lastEncipher[4], 0x80);
  EXPECT_EQ(cipher->size(), 128u);
  EXPECT_FALSE(t.Mac(Cat(H("04E2000084"), *cipher))) << "the session key served once";

  ASSERT_EQ(t.KeyInit("80DE480418", diversification), 0x9000);
  const auto mac = t.Mac(Cat(H("04E2000084"), *cipher));
  ASSERT_TRUE(mac);
  EXPECT_EQ(t.lastMac[4], 0xA0);
  EXPECT_EQ(t.lastMac.size(), 5u + 160u);
  EXPECT_EQ(mac->size(), 4u);

  // GET RESPONSE: the exact Le, right after the computation.
  ASSERT_EQ(t.KeyInit("80DE480418", diversification), 0x9000);
  ASSERT_EQ(t.ToPsam(Cat(H("80FA000010"), Bytes(16, 0))).sw, 0x6110);
  EXPECT_EQ(t.ToPsam(H("00C0000008")).sw, 0x6C10);
  EXPECT_EQ(t.ToPsam(H("00C0000010")).data.size(), 16u);
  EXPECT_EQ(t.ToPsam(H("00C0000010")).sw, 0x6985) << "fetched already";

  const struct {
    const char* header;
    std::size_t bytes;
    std::uint16_t sw;
  } refused[] = {
      {"80FA010010", 16, 0x6A86},
      {"80FA00000F", 15, 0x6700},
      {"80FA050010", 16, 0x6700},  // the initial value alone
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.header);
    ASSERT_EQ(t.KeyInit("80DE480418", diversification), 0x9000);
    EXPECT_EQ(t.ToPsam(Cat(H(c.header), Bytes(c.bytes, 0))).sw, c.sw);
  }
}

TEST(SimPsam, CipherAnsweredWithAnotherLength) {
  ModelTerminal t;
  t.PreparePsam();
  const Bytes diversification = Cat(kAtsFactor, Bytes(8, 0x44));
  t.psam.As<sim::cards::Psam>()->AnswerNextCipher(0x6108);
  ASSERT_EQ(t.KeyInit("80DE272A10", diversification), 0x9000);
  EXPECT_EQ(t.ToPsam(Cat(H("80FA000010"), Bytes(16, 0))).sw, 0x6108);
  EXPECT_EQ(t.ToPsam(H("00C0000008")).data.size(), 8u);
  ASSERT_EQ(t.KeyInit("80DE272A10", diversification), 0x9000);
  EXPECT_EQ(t.ToPsam(Cat(H("80FA000010"), Bytes(16, 0))).sw, 0x6110) << "once only";
}

}  // namespace
