// TALV_Cardlib end to end: station-sim's CPU card and PSAM check every secured step with
// their own keys, and SORNCard serves the M1 card through the forwarding exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardlib_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using simtest::SimProcess;

constexpr char kAts[] = "137880700253494D4300812026122300010100";

class CardlibOnSim : public ::testing::Test {
 protected:
  CardlibOnSim() : sim({}, readertest::BusDir()) {}
  void SetUp() override {
    ASSERT_EQ(TALV(bProbe)(), 1);
    ASSERT_EQ(TALV(iOpen)(), TALV_OK);
    unsigned char type = 0xEE;
    char text[TALV_CARD_TEXT_SIZE] = {};
    ASSERT_EQ(TALV(ICCSet)(1, &type, text), TALV_OK);
    ASSERT_EQ(type, TALV_CARD_PSAM);
  }
  void TearDown() override { TALV(iClose)(); }

  void IdentifyCard() {
    unsigned char type = 0xEE;
    char text[TALV_CARD_TEXT_SIZE] = {};
    ASSERT_EQ(TALV(ICCSet)(0, &type, text), TALV_OK);
    ASSERT_EQ(type, TALV_CARD_CPU);
    ASSERT_STREQ(text, kAts);
  }
  void Select(const char* id) { ASSERT_EQ(TALV(iSelectFile)(0, id), TALV_OK) << id; }
  // The records of a file as the simulator holds them ("ok HEX HEX ...").
  std::string Records(const std::string& path) { return sim.Control("cpu records " + path); }

  SimProcess sim;
};

std::vector<unsigned char> Record(std::size_t size, unsigned char first) {
  std::vector<unsigned char> record(size);
  for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<unsigned char>(first + i);
  return record;
}

std::string Hex(const std::vector<unsigned char>& bytes) {
  return simtest::ToHex(simtest::Bytes(bytes.begin(), bytes.end()));
}

TEST_F(CardlibOnSim, SecuredAppendStoredAndReadBack) {
  IdentifyCard();
  Select("DF02");
  const auto record = Record(120, 0x30);
  ASSERT_EQ(TALV(iAppendRec)("EF07", record.data(), 120), TALV_OK);
  EXPECT_EQ(Records("DDF1/DF02/EF07"), "ok " + Hex(record));

  unsigned char back[200] = {};
  ASSERT_EQ(TALV(iReadRec)(0, "EF07", back, sizeof back, 0, 1), TALV_OK);
  EXPECT_EQ(std::memcmp(back, record.data(), 120), 0);
  const auto small = Record(24, 0x80);
  ASSERT_EQ(TALV(iAppendRec)("EF08", small.data(), 24), TALV_OK);
  EXPECT_EQ(Records("DDF1/DF02/EF08"), "ok " + Hex(small));
}

TEST_F(CardlibOnSim, SpoiledMacRefusedAndNothingStored) {
  IdentifyCard();
  Select("DF02");
  ASSERT_EQ(sim.Control("cpu fault mac").rfind("ok", 0), 0u);
  const auto record = Record(120, 1);
  EXPECT_EQ(TALV(iAppendRec)("EF07", record.data(), 120), TALV_SECURE_WRITE_FAILED);
  EXPECT_EQ(Records("DDF1/DF02/EF07"), "ok");
  // A PSAM cipher answered 6108 ends the write at the PSAM step.
  ASSERT_EQ(sim.Control("psam fault cipher 6108").rfind("ok", 0), 0u);
  EXPECT_EQ(TALV(iAppendRec)("EF07", record.data(), 120), TALV_PSAM_FAILED);
  EXPECT_EQ(Records("DDF1/DF02/EF07"), "ok");
}

TEST_F(CardlibOnSim, WriteRecUnderEachDirectoryKey) {
  IdentifyCard();
  // Items tag, length, value: two records under DF01's key.
  const unsigned char items[] = {0x01, 0x02, 0xAA, 0xBB, 0x02, 0x01, 0xCC};
  for (const char* directory : {"DF01", "DF02", "DF03"}) {
    Select("DDF1");
    Select(directory);
    ASSERT_EQ(TALV(iWriteRec)(0, "EF05", items, sizeof items, 1, 2), TALV_OK) << directory;
    unsigned char back[16] = {};
    ASSERT_EQ(TALV(iReadRec)(0, "EF05", back, 7, 0, 2), TALV_OK);
    EXPECT_EQ(std::memcmp(back, items, 7), 0) << directory;
  }
  // Under DDF1 itself: key type 4 (the directory ICCSet leaves current).
  IdentifyCard();
  const unsigned char one[] = {0x39, 0x03, 0x11, 0x22, 0x33};
  ASSERT_EQ(TALV(iWriteRec)(0, "EF05", one, sizeof one, 1, 1), TALV_OK);
  EXPECT_EQ(Records("DDF1/EF05").substr(0, 13), "ok 3903112233");
}

TEST_F(CardlibOnSim, EveryAuthenticationTypeInItsDirectoryAndRefusedInAnother) {
  struct Case {
    unsigned type;
    std::vector<const char*> path;   // selected after ICCSet
    std::vector<const char*> wrong;  // a directory where the type's key is not
  };
  const Case cases[] = {
      {0, {}, {}},
      {1, {}, {"DF01"}},
      {2, {"DF01"}, {"DF03"}},
      {3, {"DF02"}, {"DF03"}},
      {4, {}, {}},
      {5, {}, {"DF02"}},
      {6, {"DF01"}, {"DF02"}},
      {7, {"DF03"}, {"DF02"}},
      {8, {"DF03"}, {"DF01"}},
      {9, {"DF02"}, {"DF01"}},
      {10, {}, {"DF03"}},
  };
  for (const Case& c : cases) {
    IdentifyCard();
    for (const char* id : c.path) Select(id);
    EXPECT_EQ(TALV(iUCardAuthSys)(c.type), TALV_OK) << "type " << c.type;
    if (c.wrong.empty()) continue;  // a key of the master file works from everywhere
    IdentifyCard();
    for (const char* id : c.wrong) Select(id);
    EXPECT_EQ(TALV(iUCardAuthSys)(c.type), TALV_AUTH_REFUSED) << "type " << c.type;
  }
}

TEST_F(CardlibOnSim, SignedRecords) {
  IdentifyCard();
  ASSERT_EQ(TALV(iSignRec)("EF05", 1, 1), TALV_OK);
  ASSERT_EQ(TALV(iSignRec)("EF06", 2, 1), TALV_OK);
  ASSERT_EQ(TALV(iSignRec)("EF06", 3, 1), TALV_OK);
  EXPECT_EQ(sim.Control("cpu signed DDF1/EF05"), "ok 1");
  EXPECT_EQ(sim.Control("cpu signed DDF1/EF06"), "ok 2 3");
  ASSERT_EQ(TALV(iSignRec)("EF06", 2, 0), TALV_OK);  // mode 0: the card's other command
  EXPECT_EQ(sim.Control("cpu signed DDF1/EF06"), "ok 3");
  EXPECT_EQ(TALV(iSignRec)("EF06", 9, 1), TALV_SIGN_FAILED);  // no such record
}

TEST_F(CardlibOnSim, BinaryFilesInPieces) {
  IdentifyCard();
  unsigned char data[300] = {};
  ASSERT_EQ(TALV(iReadBin)(0, "EF15", data, 300, 16), TALV_OK);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(data[i], (16 + i) % 251) << i;
  const auto written = Record(200, 7);
  ASSERT_EQ(TALV(iWriteBin)(0, "EF15", written.data(), 0, 200, 500), TALV_OK);
  ASSERT_EQ(TALV(iReadBin)(0, "EF15", data, 200, 500), TALV_OK);
  EXPECT_EQ(std::memcmp(data, written.data(), 200), 0);
  EXPECT_EQ(TALV(iReadBin)(0, "EF15", data, 2, 1023), TALV_BINARY_PIECE_FAILED);  // past the end
  EXPECT_EQ(TALV(iReadBin)(0, "EF99", data, 2, 0), TALV_SELECT_REFUSED);
}

TEST_F(CardlibOnSim, ChallengesFromCardAndPsam) {
  IdentifyCard();
  char first[33] = {}, second[33] = {};
  ASSERT_EQ(TALV(iGetRandom)(0, 8, first), TALV_OK);
  ASSERT_EQ(TALV(iGetRandom)(0, 8, second), TALV_OK);
  EXPECT_EQ(std::strlen(first), 16u);
  EXPECT_STRNE(first, second);
  ASSERT_EQ(TALV(iGetRandom)(1, 16, first), TALV_OK);
  EXPECT_EQ(std::strlen(first), 32u);
}

TEST_F(CardlibOnSim, MissingCardAndWrongPin) {
  ASSERT_EQ(sim.Control("cpu remove").rfind("ok", 0), 0u);
  ASSERT_EQ(sim.Control("m1 remove").rfind("ok", 0), 0u);
  unsigned char type = 0xEE;
  char text[TALV_CARD_TEXT_SIZE] = "kept";
  EXPECT_EQ(TALV(ICCSet)(0, &type, text), TALV_NO_CARD);
  EXPECT_EQ(type, 0xEE);
  ASSERT_EQ(sim.Control("psam pin 1234").rfind("ok", 0), 0u);
  EXPECT_EQ(TALV(ICCSet)(1, &type, text), TALV_PSAM_FAILED);
}

TEST_F(CardlibOnSim, AtsTooShortForTheFactorKeepsTheFactors) {
  IdentifyCard();
  ASSERT_EQ(sim.Control("cpu ats 0C78807002534943001122").rfind("ok", 0), 0u);  // 11 bytes
  unsigned char type = 0xEE;
  char text[TALV_CARD_TEXT_SIZE] = {};
  EXPECT_EQ(TALV(ICCSet)(0, &type, text), TALV_READ_REFUSED);
  EXPECT_EQ(type, TALV_CARD_CPU);
  // The factors of the identified card still stand: the card takes a secured append.
  Select("DDF1");
  Select("DF02");
  const auto record = Record(24, 9);
  EXPECT_EQ(TALV(iAppendRec)("EF08", record.data(), 24), TALV_OK);
}

TEST_F(CardlibOnSim, M1CardThroughTheCardDataLibrary) {
  ASSERT_EQ(sim.Control("cpu remove").rfind("ok", 0), 0u);
  unsigned char type = 0xEE;
  char text[TALV_CARD_TEXT_SIZE] = {};
  ASSERT_EQ(TALV(ICCSet)(0, &type, text), TALV_OK);
  EXPECT_EQ(type, TALV_CARD_M1);
  EXPECT_STREQ(text, "4a3b2c1d");
  unsigned char key[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  unsigned char data[16], back[16] = {};
  std::memcpy(data, "FORWARDED M1 OK!", 16);
  // Bits 1024..1151: block 8, sector 2, with key A.
  ASSERT_EQ(TALV(iWriteBin)(2, reinterpret_cast<const char*>(key), data, 1, 128, 1024), 0);
  ASSERT_EQ(TALV(iReadBin)(2, reinterpret_cast<const char*>(key), back, 128, 1024), 0);
  EXPECT_EQ(std::memcmp(back, data, 16), 0);
  EXPECT_EQ(sim.Control("m1 block 8"), "ok " + simtest::ToHex(simtest::Bytes(data, data + 16)));

  // The key change goes to the card-data library with its arguments as they stand.
  unsigned char newKeyA[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, access[4] = {};
  ASSERT_EQ(TALV(iChangePwdEx)(newKeyA, access, key, key, 3, 1, 0), 0);
  EXPECT_EQ(sim.Control("m1 block 15").substr(0, 15), "ok 112233445566");
}

// Only the CPU card in the field: it is identified as before, and M1 data through the
// card-data library fail at the card's authentication with nothing written to the buffer.
TEST_F(CardlibOnSim, CpuCardAloneIsTheCpuCardAndGivesNoM1Data) {
  ASSERT_EQ(sim.Control("m1 remove").rfind("ok", 0), 0u);
  IdentifyCard();
  unsigned char key[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  unsigned char back[16];
  std::memset(back, 0xEE, sizeof back);
  EXPECT_NE(TALV(iReadBin)(2, reinterpret_cast<const char*>(key), back, 128, 1024), TALV_OK);
  EXPECT_EQ(std::vector<unsigned char>(back, back + 16), std::vector<unsigned char>(16, 0xEE));
  // The CPU card still answers its own commands afterwards.
  IdentifyCard();
  Select("DF02");
  const auto record = Record(24, 0x40);
  EXPECT_EQ(TALV(iAppendRec)("EF08", record.data(), 24), TALV_OK);
}

// iOpen after iClose reopens the reader and the card-data library without a new bProbe:
// both the CPU card and the M1 card (through SORNCard) answer again.
TEST_F(CardlibOnSim, ReopenAfterCloseWithoutANewProbe) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(TALV(iClose)(), TALV_OK);
    ASSERT_EQ(TALV(iOpen)(), TALV_OK) << round;
    unsigned char type = 0xEE;
    char text[TALV_CARD_TEXT_SIZE] = {};
    ASSERT_EQ(TALV(ICCSet)(1, &type, text), TALV_OK);
    IdentifyCard();
  }
  ASSERT_EQ(sim.Control("cpu remove").rfind("ok", 0), 0u);
  unsigned char type = 0xEE;
  char text[TALV_CARD_TEXT_SIZE] = {};
  ASSERT_EQ(TALV(ICCSet)(0, &type, text), TALV_OK);
  EXPECT_EQ(type, TALV_CARD_M1);
  unsigned char key[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  unsigned char back[16] = {};
  EXPECT_EQ(TALV(iReadBin)(2, reinterpret_cast<const char*>(key), back, 128, 1024), TALV_OK);
}

TEST_F(CardlibOnSim, BeeperAndLed) {
  unsigned short value = 300;
  EXPECT_EQ(TALV(iIOCtl)(1, &value, 0), TALV_OK);
  value = 1;
  EXPECT_EQ(TALV(iIOCtl)(2, &value, 0), TALV_OK);
  EXPECT_EQ(TALV(iIOCtl)(3, &value, 0), TALV_INVALID_ARGUMENT);
  EXPECT_NE(sim.Control("status").find("last_beep=300 led=1"), std::string::npos);
}

}  // namespace
