// The ZELT build end to end: TALV_Cardlib from the folder zelt, its stand-in outside
// library beside it, the station's reader, issuing CPU card, PSAM and M1 card simulated.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cardlib_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  return simtest::ToHex(simtest::Bytes(bytes.begin(), bytes.end()));
}

constexpr char kAts[] = "137880700253494D4300812026122300010100";
const std::uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class ZeltOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TALV(bProbe)(), 1);
    ASSERT_EQ(TALV(iOpen)(), 0);
  }
  void TearDown() override { TALV(iClose)(); }

  int CardSet(int mode) { return TALV(ICCSet)(static_cast<unsigned char>(mode), &type, text.data()); }

  // The PSAM PIN of this build is three bytes.
  simtest::SimProcess sim{{"--psam-pin", "482906"}, readertest::BusDir()};
  unsigned char type = 0xEE;
  std::array<char, TALV_CARD_TEXT_SIZE> text{};
};

TEST_F(ZeltOnSim, GetVersion) {
  std::array<char, 23> version{};
  ASSERT_EQ(TALV(GetVersion)(version.data()), 0);
  EXPECT_STREQ(version.data(), "TALV Card Dll Ver 1.23");
}

// iOpen after iClose reopens without a new bProbe; the reader answers again.
TEST_F(ZeltOnSim, ReopenAfterCloseWithoutANewProbe) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(TALV(iClose)(), 0);
    ASSERT_EQ(TALV(iOpen)(), 0) << round;
    ASSERT_EQ(CardSet(1), 0) << round;
    ASSERT_EQ(CardSet(0), 0) << round;
    EXPECT_EQ(type, TALV_CARD_CPU);
  }
}

TEST_F(ZeltOnSim, PreparesThePsamAndIdentifiesBothKindsOfCard) {
  ASSERT_EQ(CardSet(1), 0);
  EXPECT_EQ(type, TALV_CARD_PSAM);
  EXPECT_EQ(std::string(text.data()).substr(0, 4), "3B6C");

  // The card search asks for a type-A answer; with the M1 card beside the CPU card the
  // CPU card is still the one identified.
  ASSERT_EQ(sim.Control("m1 present"), "ok present");
  ASSERT_EQ(CardSet(0), 0);
  EXPECT_EQ(type, TALV_CARD_CPU);
  EXPECT_STREQ(text.data(), kAts);

  ASSERT_EQ(sim.Control("cpu remove"), "ok away");
  ASSERT_EQ(CardSet(0), 0);
  EXPECT_EQ(type, TALV_CARD_M1);
  const std::string serial = sim.Control("m1 serial").substr(3);
  EXPECT_EQ(std::string(text.data()), serial.substr(serial.find_first_not_of('0')));

  ASSERT_EQ(sim.Control("m1 remove"), "ok away");
  EXPECT_EQ(CardSet(0), TALV_NO_CARD);
  EXPECT_EQ(type, 204);
}

// The CPU card alone answers the card search itself, as any type-A card does.
TEST_F(ZeltOnSim, CpuCardAloneAnswersTheCardSearch) {
  ASSERT_EQ(CardSet(1), 0);
  ASSERT_EQ(sim.Control("m1 remove"), "ok away");
  ASSERT_EQ(CardSet(0), 0);
  EXPECT_EQ(type, TALV_CARD_CPU);
  EXPECT_STREQ(text.data(), kAts);
  std::vector<std::uint8_t> data(20);
  ASSERT_EQ(TALV(iReadBin)(0, "EF15", data.data(), 20, 0), 0);
  EXPECT_EQ(data[19], 19);

  // M1 data from the same card fail at its authentication, with nothing read.
  const char* key = reinterpret_cast<const char*>(kTransportKey);
  std::vector<std::uint8_t> back(5, 0xEE);
  EXPECT_NE(TALV(iReadBin)(2, key, back.data(), 40, 256), 0);
  EXPECT_EQ(back, std::vector<std::uint8_t>(5, 0xEE));
}

TEST_F(ZeltOnSim, WrongPsamPinIsRefused) {
  ASSERT_EQ(sim.Control("psam pin 9071").rfind("ok", 0), 0u);
  EXPECT_EQ(CardSet(1), TALV_PSAM_FAILED);
}

class ZeltCpuCard : public ZeltOnSim {
 protected:
  void SetUp() override {
    ZeltOnSim::SetUp();
    ASSERT_EQ(sim.Control("m1 present"), "ok present");
    ASSERT_EQ(CardSet(1), 0);
    ASSERT_EQ(CardSet(0), 0);
    ASSERT_EQ(type, TALV_CARD_CPU);
  }
};

TEST_F(ZeltCpuCard, SecuredAppendIsAcceptedAndReadBack) {
  std::vector<std::uint8_t> record(120);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(3 * i + 1);
  ASSERT_EQ(TALV(iSelectFile)(0, "DF02"), 0);
  ASSERT_EQ(TALV(iAppendRec)("EF07", record.data(), 120), 0);
  EXPECT_EQ(sim.Control("cpu records DDF1/DF02/EF07"), "ok " + Hex(record));
  std::vector<std::uint8_t> back(120);
  ASSERT_EQ(TALV(iReadRec)(0, "EF07", back.data(), 120, 0, 1), 0);
  EXPECT_EQ(back, record);
}

TEST_F(ZeltCpuCard, SecuredRecordsFromTheCallersFirstRecord) {
  const std::string before = sim.Control("cpu records DDF1/EF05");
  const std::vector<std::uint8_t> items = {0x01, 0x02, 0xAA, 0xBB, 0x02, 0x01, 0xCC};
  ASSERT_EQ(TALV(iWriteRec)(0, "EF05", items.data(), 7, 3, 2), 0);
  // Records 3 and 4 hold the items; records 1 and 2 stay as they were.
  std::vector<std::string> was, now;
  std::string word;
  for (std::istringstream in(before); in >> word;) was.push_back(word);
  for (std::istringstream in(sim.Control("cpu records DDF1/EF05")); in >> word;) now.push_back(word);
  ASSERT_GE(now.size(), 5u);
  EXPECT_EQ(now[1], was[1]);
  EXPECT_EQ(now[2], was[2]);
  EXPECT_EQ(now[3], "0102aabb");
  EXPECT_EQ(now[4], "0201cc");
}

TEST_F(ZeltCpuCard, AuthenticatesAndSigns) {
  for (unsigned authType : {0u, 1u, 5u, 10u}) {
    EXPECT_EQ(TALV(iUCardAuthSys)(authType), 0) << "type " << authType;
  }
  ASSERT_EQ(TALV(iSignRec)("EF05", 1, 1), 0);
  EXPECT_EQ(sim.Control("cpu signed DDF1/EF05"), "ok 1");
  ASSERT_EQ(TALV(iSignRec)("EF06", 2, 1), 0);
  EXPECT_EQ(sim.Control("cpu signed DDF1/EF06"), "ok 2");
  ASSERT_EQ(TALV(iSignRec)("EF06", 2, 0), 0);  // mode 0: the card's other command
  EXPECT_EQ(sim.Control("cpu signed DDF1/EF06"), "ok");
}

TEST_F(ZeltCpuCard, BinaryReadInPiecesOf64) {
  std::vector<std::uint8_t> data(300);
  ASSERT_EQ(TALV(iReadBin)(0, "EF15", data.data(), 300, 16), 0);
  for (std::size_t i = 0; i < data.size(); ++i) {
    ASSERT_EQ(data[i], (16 + i) % 251) << i;
  }
}

TEST_F(ZeltOnSim, M1BitsThroughTheStandIn) {
  ASSERT_EQ(sim.Control("cpu remove"), "ok away");
  ASSERT_EQ(sim.Control("m1 present"), "ok present");
  ASSERT_EQ(CardSet(0), 0);
  ASSERT_EQ(type, TALV_CARD_M1);

  const char* key = reinterpret_cast<const char*>(kTransportKey);
  // 32 bits at bit 260, from the middle of block 2's byte 0: the buffer's first bit sits
  // at bit 4 of its byte 0, as on the card.
  const std::uint8_t data[5] = {0x0D, 0xEA, 0xDB, 0xEE, 0xF0};
  ASSERT_EQ(TALV(iWriteBin)(2, key, data, 1, 32, 260), 0);
  EXPECT_EQ(sim.Control("m1 block 2").substr(3, 10), "0deadbeef0");
  std::uint8_t back[5] = {};
  ASSERT_EQ(TALV(iReadBin)(2, key, back, 40, 256), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(back, back + 5),
            (std::vector<std::uint8_t>{0x0D, 0xEA, 0xDB, 0xEE, 0xF0}));

  // The protected start of the card stays untouched.
  EXPECT_EQ(TALV(iWriteBin)(2, key, data, 1, 8, 64), 170);
}

// The tool runs its cpu commands through this build when asked for cardlib-zelt.
int CardstationCpu(const std::string& args) {
  const auto libDir = std::filesystem::path(CARDLIB_PATH).parent_path().parent_path();
  return simtest::RunCommand(simtest::Quoted(CARDSTATION_PATH) + " --lib-dir " +
                             simtest::Quoted(libDir.string()) + " cpu " + args +
                             " --library cardlib-zelt")
      .exitCode;
}

TEST_F(ZeltOnSim, CardstationCpuCommandsUseThisBuild) {
  TALV(iClose)();
  ASSERT_EQ(sim.Control("m1 present"), "ok present");
  EXPECT_EQ(CardstationCpu("psam"), 0);
  EXPECT_EQ(CardstationCpu("card"), 0);
  EXPECT_EQ(CardstationCpu("read-bin EF15 300 --offset 16 --dir DDF1"), 0);
  // The Corvex build's PIN is not this build's: the tool reports the PSAM step.
  ASSERT_EQ(sim.Control("psam pin 9071").rfind("ok", 0), 0u);
  EXPECT_EQ(CardstationCpu("psam"), 105);
}

// The build and its stand-in called from two threads at once, opening, using and closing
// the reader: each call waits for the other's, and both libraries are whole afterwards.
TEST(ZeltTwoThreads, OpenUseAndCloseNeitherAbortNorHang) {
  simtest::SimProcess sim{{"--psam-pin", "482906"}, readertest::BusDir()};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::atomic<unsigned> cycles{0};
  const auto loop = [&] {
    while (std::chrono::steady_clock::now() < until) {
      TALV(bProbe)();
      TALV(iOpen)();
      unsigned short value = 1;
      TALV(iIOCtl)(1, &value, 0);
      TALV(iClose)();
      ++cycles;
    }
  };
  std::thread other(loop);
  loop();
  other.join();
  EXPECT_GT(cycles.load(), 2u);
  ASSERT_EQ(TALV(bProbe)(), 1);
  ASSERT_EQ(TALV(iOpen)(), 0);
  unsigned short value = 1;
  EXPECT_EQ(TALV(iIOCtl)(1, &value, 0), 0);
  TALV(iClose)();
}

}  // namespace
