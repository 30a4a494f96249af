// libCorvex.so loaded by file name, driven against station-sim.
#include <gtest/gtest.h>

#include <cstring>

#include "Corvex.h"
#include "corvex_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using simtest::Bytes;
using simtest::SimProcess;

// Checks the reader exports of the Corvex library, both return codes and data, against a simulator
// process. The fixture starts the simulator, then opens the device before a test body and closes
// it after. Tests steer or question the simulator with text commands through sim.Control and watch
// the effect through the library. Card tests go in a fixed order: Scan selects the card, an
// authentication opens a sector, and then its blocks can be read or written.
const unsigned char kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const unsigned char kNewKey[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

class CorvexOnSim : public ::testing::Test {
 protected:
  explicit CorvexOnSim(std::vector<std::string> args = {}) : sim(std::move(args), readertest::BusDir()) {}
  void SetUp() override { ASSERT_EQ(CORVEX(OpenUsb)(0), 0); }
  void TearDown() override { CORVEX(CloseUsb)(); }
  // Request, anticollision and select must run in this order, since the serial from the second
  // call is the input of the third. EXPECT is used because ASSERT returns without a value and so
  // cannot stand in a function that returns one; after a failed step the rest still runs.
  unsigned int Scan() {
    unsigned char atqa = 0, sak = 0;
    unsigned int serial = 0;
    EXPECT_EQ(CORVEX(M1_Request)(0, &atqa), 0);
    EXPECT_EQ(CORVEX(M1_Anticoll)(0, &serial), 0);
    EXPECT_EQ(CORVEX(M1_Select)(serial, &sak), 0);
    EXPECT_EQ(sak, 0x08);
    return serial;
  }

  SimProcess sim;
};

TEST_F(CorvexOnSim, StatusBeepAndLed) {
  unsigned char record[30] = {};
  ASSERT_EQ(CORVEX(ReadStatus)(record), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 8), "RDR 3.12");
  // 0x10000 + 300 is 65836; the status below shows 300, so only the low 16 bits of the argument
  // reach the reader.
  EXPECT_EQ(CORVEX(Beeps)(0x10000 + 300), 0);
  EXPECT_EQ(CORVEX(LED_Control)(1), 0);
  const std::string status = sim.Control("status");
  EXPECT_NE(status.find("last_beep=300 led=1"), std::string::npos) << status;
}

TEST_F(CorvexOnSim, UnplugAndReplugCostsOneRequest) {
  ASSERT_EQ(sim.Control("reader unplug"), "ok unplugged");
  ASSERT_EQ(sim.Control("reader plug"), "ok plugged");
  // The first request meets the lost device and fails with 94; the second works though OpenUsb was
  // not called in between.
  EXPECT_EQ(CORVEX(Beeps)(50), 94);
  EXPECT_EQ(CORVEX(Beeps)(50), 0) << "found again without a new open";
}

TEST_F(CorvexOnSim, FaultsBecomeLinkCodes) {
  const std::pair<const char*, int> cases[] = {
      {"header", 95}, {"lengthcheck", 24}, {"checksum", 23}, {"echo", 22},
      {"status 0x85", 0x85}, {"inserted", 0}, {"removed", 0}, {"oversize", 24},
      {"drop", 17},
  };
  for (const auto& [fault, code] : cases) {
    SCOPED_TRACE(fault);
    ASSERT_EQ(sim.Control(std::string("fault ") + fault).rfind("ok", 0), 0u);
    EXPECT_EQ(CORVEX(Beeps)(50), code);
    // A second beep shows that the fault touched one request only and left nothing behind to spoil
    // the next.
    EXPECT_EQ(CORVEX(Beeps)(50), 0);
  }
}

TEST_F(CorvexOnSim, ALateAnswerIsNeverTakenForTheNextRequest) {
  // Blocks 4 and 5 differ, and the echo of a read names only the command.
  Scan();
  ASSERT_EQ(CORVEX(M1_DirectAuthKey)(0, 1, kTransport), 0);
  unsigned char four[16], five[16];
  for (int i = 0; i < 16; ++i) {
    four[i] = static_cast<unsigned char>(0x40 + i);
    five[i] = static_cast<unsigned char>(0x50 + i);
  }
  ASSERT_EQ(CORVEX(M1_WriteCard)(4, four), 0);
  ASSERT_EQ(CORVEX(M1_WriteCard)(5, five), 0);

  // Block 4's answer leaves just after the 3000 ms wait, while the next request waits.
  ASSERT_EQ(sim.Control("fault late 3050").rfind("ok", 0), 0u);
  unsigned char got[16] = {};
  EXPECT_EQ(CORVEX(M1_ReadCard)(4, got), 17);
  EXPECT_EQ(CORVEX(M1_ReadCard)(5, got), 0);
  EXPECT_EQ(Bytes(got, got + 16), Bytes(five, five + 16)) << "block 4's late answer was taken";
  // Reading block 4 once more shows that requests and answers are still in step after the late
  // one.
  EXPECT_EQ(CORVEX(M1_ReadCard)(4, got), 0);
  EXPECT_EQ(Bytes(got, got + 16), Bytes(four, four + 16));
}

TEST_F(CorvexOnSim, NothingLateCostsNoExtraRequest) {
  auto requests = [&] {
    const std::string status = sim.Control("status");
    // "requests=" is 9 characters long, so the number starts 9 past the match, and stoul stops at
    // the first character that is not a digit.
    return std::stoul(status.substr(status.find("requests=") + 9));
  };
  const unsigned long before = requests();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(CORVEX(Beeps)(50), 0);
  EXPECT_EQ(requests() - before, 5u);
  // After a time-out, one status request first, and only once.
  ASSERT_EQ(sim.Control("fault drop").rfind("ok", 0), 0u);
  EXPECT_EQ(CORVEX(Beeps)(50), 17);
  const unsigned long afterTimeout = requests();
  EXPECT_EQ(CORVEX(Beeps)(50), 0);
  EXPECT_EQ(CORVEX(Beeps)(50), 0);
  // Two beeps make two requests, and the one status request after the time-out makes three; asking
  // for the status before both beeps would give 4.
  EXPECT_EQ(requests() - afterTimeout, 3u);
}

class CorvexOnSecondProduct : public CorvexOnSim {
 protected:
  CorvexOnSecondProduct() : CorvexOnSim({"--product", "5689"}) {}
};

TEST_F(CorvexOnSecondProduct, OpensTheSecondProductId) {
  unsigned char record[30] = {};
  ASSERT_EQ(CORVEX(ReadStatus)(record), 0);
  // The product id is stored low byte first: 0x89 | 0x56 << 8 gives 0x5689.
  EXPECT_EQ(record[2] | record[3] << 8, 0x5689);
}

TEST_F(CorvexOnSim, M1BlocksValuesAndKeys) {
  const unsigned int serial = Scan();
  EXPECT_EQ(serial, 0x4A3B2C1Du);
  unsigned int searched = 0;
  EXPECT_EQ(CORVEX(M1_SearchCard)(0, &searched), 0);
  EXPECT_EQ(searched, serial);

  EXPECT_EQ(CORVEX(M1_DirectAuthKey)(0, 1, kNewKey), 0x84) << "wrong key refused";
  ASSERT_EQ(CORVEX(M1_DirectAuthKey)(0, 1, kTransport), 0);
  unsigned char data[16], back[16] = {};
  for (int i = 0; i < 16; ++i) data[i] = static_cast<unsigned char>(0xC0 + i);
  ASSERT_EQ(CORVEX(M1_WriteCard)(4, data), 0);
  ASSERT_EQ(CORVEX(M1_ReadCard)(4, back), 0);
  EXPECT_EQ(std::memcmp(data, back, 16), 0);

  int value = 0;
  ASSERT_EQ(CORVEX(M1_initValue)(5, 1000), 0);
  EXPECT_EQ(CORVEX(M1_AddVal)(5, 250), 0);
  // 1000 + 250 - 1100 leaves 150.
  EXPECT_EQ(CORVEX(M1_DecVal)(5, 1100), 0);
  ASSERT_EQ(CORVEX(M1_ReadVal)(5, &value), 0);
  EXPECT_EQ(value, 150);
  EXPECT_EQ(CORVEX(M1_AddVal)(4, 1), 0x87) << "block 4 holds no value";

  // New key A for sector 1, transport access conditions kept, key B unchanged.
  ASSERT_EQ(CORVEX(M1_ChangeCB)(1, kNewKey, 0xFF, 0x07, 0x80, 0x69, 0, kTransport), 0);
  // Scanning again selects the card anew, so the next call tests the new trailer rather than
  // access won with the old key.
  Scan();
  EXPECT_EQ(CORVEX(M1_DirectAuthKey)(0, 1, kTransport), 0x84);
  ASSERT_EQ(CORVEX(M1_LoadKey)(0, 1, kNewKey), 0);
  EXPECT_EQ(CORVEX(M1_AuthKey)(0, 1), 0);
  ASSERT_EQ(CORVEX(M1_ReadCard)(4, back), 0);
  EXPECT_EQ(std::memcmp(data, back, 16), 0);

  EXPECT_EQ(CORVEX(M1_Halt)(), 0);
  EXPECT_EQ(CORVEX(M1_ReadCard)(4, back), 0x83);
}

TEST_F(CorvexOnSim, LongApdusBothWays) {
  unsigned char length = 0, answer[256] = {};
  ASSERT_EQ(CORVEX(PSAM_Select)(1), 0);
  ASSERT_EQ(CORVEX(PSAM_RATS)(1, &length, answer), 0);
  EXPECT_EQ(answer[0], 0x3B);

  Bytes apdu{0x80, 0xFA, 0x00, 0x00, 195};
  for (int i = 0; i < 195; ++i) apdu.push_back(static_cast<unsigned char>(i ^ 0x5A));
  Bytes queued(200);
  for (std::size_t i = 0; i < queued.size(); ++i) queued[i] = static_cast<unsigned char>(i);
  // With the two status bytes the answer is 202 bytes, which still fits the one-byte length.
  queued.push_back(0x90);
  queued.push_back(0x00);
  ASSERT_EQ(sim.Control("apdu psam 1 queue " + simtest::ToHex(queued)), "ok");
  ASSERT_EQ(CORVEX(PSAM_SendData)(static_cast<int>(apdu.size()), apdu.data(), &length, answer), 0);
  EXPECT_EQ(sim.Control("apdu psam 1 last"), "ok " + simtest::ToHex(apdu));
  ASSERT_EQ(length, queued.size());
  EXPECT_EQ(Bytes(answer, answer + length), queued);

  // Contactless: a whole 240-byte file in one READ BINARY.
  ASSERT_EQ(CORVEX(RF_SC_RATS)(&length, answer), 0);
  const unsigned char select[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x00, 0x18};
  ASSERT_EQ(CORVEX(RF_SC_SendData)(sizeof select, select, &length, answer), 0);
  ASSERT_EQ(simtest::ToHex(Bytes(answer, answer + length)), "9000");
  const unsigned char read[] = {0x00, 0xB0, 0x00, 0x00, 0xF0};
  ASSERT_EQ(CORVEX(RF_SC_SendData)(sizeof read, read, &length, answer), 0);
  // 0xF0 asks for 240 bytes, and the status word 90 00 adds 2.
  ASSERT_EQ(length, 242);
  for (int i = 0; i < 240; ++i) ASSERT_EQ(answer[i], i);
  EXPECT_EQ(answer[240], 0x90);
}

}  // namespace
