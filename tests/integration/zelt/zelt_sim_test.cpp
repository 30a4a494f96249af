// The ZELT build end to end: TALV_Cardlib from the folder zelt, its stand-in outside
// library beside it, the station's reader, issuing CPU card, PSAM and M1 card simulated.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "TALV_Cardlib.h"
#include "platform/library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

platform::LoadedLibrary& Library() {
  static platform::LoadedLibrary* const library = [] {
    std::string error;
    auto loaded = platform::LoadLibraryByName(TALV_ZELT_PATH, error);
    if (!loaded) throw std::runtime_error(error);
    return loaded.release();  // kept for the process, as an application keeps it
  }();
  return *library;
}

template <typename F>
F Export(const char* name) {
  auto* f = reinterpret_cast<F>(Library().Find(name));
  if (!f) throw std::runtime_error(std::string("missing export ") + name);
  return f;
}

#define TALV(name) Export<decltype(&::name)>(#name)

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

TEST_F(ZeltOnSim, PreparesThePsamAndIdentifiesBothKindsOfCard) {
  ASSERT_EQ(CardSet(1), 0);
  EXPECT_EQ(type, TALV_CARD_PSAM);
  EXPECT_EQ(std::string(text.data()).substr(0, 4), "3B6C");

  // The card search asks for a type-A answer; the M1 card beside the CPU card gives it.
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
  std::vector<std::uint8_t> back(120);
  ASSERT_EQ(TALV(iReadRec)(0, "EF07", back.data(), 120, 0, 1), 0);
  EXPECT_EQ(back, record);
}

TEST_F(ZeltCpuCard, SecuredRecordsFromTheCallersFirstRecord) {
  const std::vector<std::uint8_t> items = {0x01, 0x02, 0xAA, 0xBB, 0x02, 0x01, 0xCC};
  ASSERT_EQ(TALV(iWriteRec)(0, "EF05", items.data(), 7, 3, 2), 0);
  std::vector<std::uint8_t> back(256, 0xEE);
  ASSERT_EQ(TALV(iReadRec)(0, "EF05", back.data(), 256, 0, 4), 0);
  // Records 3 and 4, the last two read, hold the items; record 1 keeps the card number.
  EXPECT_EQ(back[0], 0x39);
  const std::string all(back.begin(), back.end());
  const auto at = all.find(std::string("\x01\x02\xAA\xBB\x02\x01\xCC", 7));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(back[at + 7], 0xEE);
}

TEST_F(ZeltCpuCard, AuthenticatesAndSigns) {
  for (unsigned authType : {0u, 1u, 5u, 10u}) {
    EXPECT_EQ(TALV(iUCardAuthSys)(authType), 0) << "type " << authType;
  }
  EXPECT_EQ(TALV(iSignRec)("EF05", 1, 1), 0);
  EXPECT_EQ(TALV(iSignRec)("EF06", 2, 0), 0);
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

}  // namespace
