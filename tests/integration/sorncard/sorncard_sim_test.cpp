// libSORNCard.so loaded by file name, driven against station-sim. Every test runs in a
// process of its own, so each starts with the library freshly loaded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "SORNCard.h"
#include "reader_bus.h"
#include "card_image.h"
#include "sim_process.h"
#include "sorncard_library.h"

namespace {

using simtest::Bytes;
using simtest::SimProcess;

const unsigned char kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class SornCardOnSim : public ::testing::Test {
 protected:
  SornCardOnSim() : sim({}, readertest::BusDir()) {}
  void SetUp() override {
    ASSERT_TRUE(simtest::FillDataBlocks(sim));
    ASSERT_EQ(SORN(bProbe)(), 1);
    ASSERT_EQ(SORN(iOpen)(), 0);
    ASSERT_EQ(SORN(iScanCard)(), 0);
  }
  void TearDown() override { SORN(iClose)(); }

  SimProcess sim;
};

TEST(SornCardFresh, NothingWithoutAReaderAndAFailedProbeKeepsTheOpenResult) {
  unsigned char key[6] = {}, buffer[16] = {};
  EXPECT_EQ(SORN(iBeep)(50), 92);
  EXPECT_EQ(SORN(iRead)(key, buffer, 8, 128), 92);
  EXPECT_EQ(SORN(iCPU_SelectPSAM)(1), 92);
  EXPECT_EQ(SORN(iGetLastError)(), 0);
  {
    SimProcess sim({"--product", "5689"}, readertest::BusDir());
    EXPECT_EQ(SORN(bProbe)(), 1);
    EXPECT_EQ(SORN(iGetLastError)(), 0);
    unsigned char info[16];
    std::fill(std::begin(info), std::end(info), 0xEE);
    EXPECT_EQ(SORN(iDevice)(info), 0);
    EXPECT_EQ(Bytes(info, info + 16), Bytes(16, 0)) << "no scan yet";
  }
  EXPECT_EQ(SORN(bProbe)(), 0);
  EXPECT_EQ(SORN(iGetLastError)(), 16);
  EXPECT_EQ(SORN(iBeep)(50), 92);
  EXPECT_EQ(SORN(iScanCard)(), 92);
}

TEST_F(SornCardOnSim, WholeCardReadEqualsTheCard) {
  Bytes buffer(1024, 0xEE);
  ASSERT_EQ(SORN(iRead)(kTransport, buffer.data(), 8192, 0), 0);
  EXPECT_EQ(buffer, simtest::CardAsRead(sim));
  const std::string status = sim.Control("status");
  EXPECT_NE(status.find(" led=0"), std::string::npos) << status;
}

TEST_F(SornCardOnSim, AnswerDelayHoldsEveryAnswerBack) {
  EXPECT_EQ(sim.Control("delay 2001").rfind("error", 0), 0u);
  EXPECT_EQ(sim.Control("delay x").rfind("error", 0), 0u);
  ASSERT_EQ(sim.Control("delay 60"), "ok 60");
  EXPECT_NE(sim.Control("status").find(" delay=60 "), std::string::npos);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SORN(iBeep)(50), 0);
  EXPECT_EQ(SORN(iBeep)(50), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));
  ASSERT_EQ(sim.Control("delay 0"), "ok 0");
}

TEST_F(SornCardOnSim, AFailureMidReadEndsItWithTheLedOff) {
  // Answer 20 of the read carries a card error: the read stops there with that status,
  // and the LED still goes off.
  ASSERT_EQ(sim.Control("fault after 19 status 0x84"), "ok after 19 status 132");
  Bytes buffer(1024, 0xEE);
  EXPECT_EQ(SORN(iRead)(kTransport, buffer.data(), 8192, 0), 0x84);
  const Bytes card = simtest::CardAsRead(sim);
  // 19 good answers: the LED, then load, authentication and 4 block reads for each of
  // sectors 0 to 2 (192 bytes); sector 3's key load fails and the rest stays untouched.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 192), Bytes(card.begin(), card.begin() + 192));
  EXPECT_EQ(Bytes(buffer.begin() + 192, buffer.end()), Bytes(1024 - 192, 0xEE));
  const std::string status = sim.Control("status");
  EXPECT_NE(status.find(" led=0"), std::string::npos) << status;
}

TEST_F(SornCardOnSim, UnalignedWriteAcrossABlockEndChangesExactlyItsBits) {
  const Bytes before = simtest::CardAsRead(sim);
  // Bits 636..647: the low nibble of card byte 79 (block 4) and all of byte 80 (block 5).
  const unsigned char source[2] = {0x0C, 0x3A};  // buffer bits 4..15
  ASSERT_EQ(SORN(iWrite)(kTransport, source, 1, 12, 636), 0);
  Bytes expected = before;
  expected[79] = static_cast<std::uint8_t>((before[79] & 0xF0) | 0x0C);
  expected[80] = 0x3A;
  EXPECT_EQ(simtest::CardAsRead(sim), expected);

  unsigned char back[2] = {};
  ASSERT_EQ(SORN(iRead)(kTransport, back, 12, 636), 0);
  EXPECT_EQ(Bytes(back, back + 2), Bytes(expected.begin() + 79, expected.begin() + 81));
  EXPECT_EQ(SORN(iWrite)(kTransport, source, 1, 8, 100), 170);
}

TEST_F(SornCardOnSim, ChangedKeysReplaceTheOldOne) {
  const unsigned char keyA[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  const unsigned char keyB[6] = {0x1B, 0x2B, 0x3B, 0x4B, 0x5B, 0x6B};
  const unsigned char access[4] = {0xFF, 0x07, 0x80, 0x69};
  ASSERT_EQ(SORN(iChangePwdEx)(keyA, access, keyB, kTransport, 5, 1, 3), 0);
  EXPECT_EQ(sim.Control("m1 block 23"), "ok 102030405060ff0780691b2b3b4b5b6b");

  unsigned char data[16] = {};
  ASSERT_EQ(SORN(iScanCard)(), 0);
  EXPECT_NE(SORN(iRead)(kTransport, data, 128, 5 * 512), 0) << "the old key still opens it";
  ASSERT_EQ(SORN(iScanCard)(), 0);
  ASSERT_EQ(SORN(iRead)(keyA, data, 128, 5 * 512), 0);
  const Bytes card = simtest::CardAsRead(sim);
  EXPECT_EQ(Bytes(data, data + 16), Bytes(card.begin() + 320, card.begin() + 336));
  // Mode 0 keeps key B and the access bytes as the card has them.
  const unsigned char keyA2[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  ASSERT_EQ(SORN(iChangePwdEx)(keyA2, nullptr, nullptr, keyA, 5, 1, 0), 0);
  EXPECT_EQ(sim.Control("m1 block 23"), "ok a0a1a2a3a4a5ff0780691b2b3b4b5b6b");
}

TEST_F(SornCardOnSim, PsamAnswersTheReshapedApdu) {
  // The library has no module reset of its own: the test powers the module up directly.
  simtest::HidConnection direct(sim.HidPath());
  ASSERT_TRUE(direct.Exchange(0x2F, {1}).has_value());
  // The bus hands that answer to the library's receiver as well: let it arrive there
  // before the library's next request, which then discards it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(SORN(iCPU_SelectPSAM)(1), 0);

  ASSERT_EQ(sim.Control("apdu psam 1 queue 11223344556677889000"), "ok");
  const unsigned char challenge[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
  unsigned char length = 0, answer[256] = {};
  ASSERT_EQ(SORN(iCPU_SendData)(5, challenge, &length, answer), 0);
  EXPECT_EQ(simtest::ToHex(Bytes(answer, answer + length)), "11223344556677889000");
  EXPECT_EQ(sim.Control("apdu psam 1 last"), "ok 0084000008");

  // The module sees each APDU without the inserted zero.
  const struct {
    Bytes apdu;
    const char* seen;
  } cases[] = {
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00}, "ok 00a40000023f00"},
      {{0x80, 0xFA, 0x00, 0x00, 0x02, 0x11, 0x22, 0x08}, "ok 80fa000002112208"},
      {{0x00, 0xCA, 0x00, 0x00}, "ok 00ca000000"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(SORN(iCPU_SendData)(static_cast<int>(c.apdu.size()), c.apdu.data(), &length, answer), 0);
    EXPECT_EQ(sim.Control("apdu psam 1 last"), c.seen);
    EXPECT_GE(length, 2);
  }
}

}  // namespace
