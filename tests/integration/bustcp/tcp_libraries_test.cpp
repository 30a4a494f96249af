// Corvex and Marlex loaded by file name against station-sim serving the TCP form. The
// simulator's socket files are taken away once it has made them, so the libraries reach
// the reader through `<entry>.tcp`, the cookie and the length framing alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Corvex.h"
#include "StationCall.h"
#include "corvex_library.h"
#include "marlex_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Removes the socket files of the device folders once the TCP form of the reader is
// there; the simulator keeps serving both forms, the client sees one.
void HideSocketForm() {
  const fs::path bus = readertest::BusDir();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!fs::exists(bus / "hid/1234_5678.tcp") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  for (const char* folder : {"hid", "ch375"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(bus / folder, ec))
      if (entry.is_socket()) fs::remove(entry.path(), ec);
  }
}

class LibrariesOverTcp : public ::testing::Test {
 protected:
  void SetUp() override {
    HideSocketForm();
    ASSERT_FALSE(fs::exists(readertest::BusDir() + "/hid/1234_5678"));
  }
  void TearDown() override { CORVEX(CloseUsb)(); }

  simtest::SimProcess sim{{"--tcp"}, readertest::BusDir()};
};

TEST_F(LibrariesOverTcp, StatusBeepAndM1Block) {
  ASSERT_EQ(CORVEX(OpenUsb)(0), 0);
  unsigned char record[30] = {};
  ASSERT_EQ(CORVEX(ReadStatus)(record), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 8), "RDR 3.12");
  EXPECT_EQ(CORVEX(Beeps)(0x10000 + 300), 0);
  EXPECT_NE(sim.Control("status").find("last_beep=300"), std::string::npos);

  unsigned char atqa = 0, sak = 0;
  unsigned int serial = 0;
  ASSERT_EQ(CORVEX(M1_Request)(0, &atqa), 0);
  ASSERT_EQ(CORVEX(M1_Anticoll)(0, &serial), 0);
  ASSERT_EQ(CORVEX(M1_Select)(serial, &sak), 0);
  const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(CORVEX(M1_DirectAuthKey)(0, 1, key), 0);
  unsigned char block[16], back[16] = {};
  for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(0xA0 + i);
  ASSERT_EQ(CORVEX(M1_WriteCard)(4, block), 0);
  ASSERT_EQ(CORVEX(M1_ReadCard)(4, back), 0);
  EXPECT_EQ(std::memcmp(block, back, 16), 0);
}

TEST_F(LibrariesOverTcp, UnplugAndReplugCostsOneRequest) {
  ASSERT_EQ(CORVEX(OpenUsb)(0), 0);
  ASSERT_EQ(sim.Control("reader unplug"), "ok unplugged");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CORVEX(Beeps)(50), 94);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a stale handle fails at once";
  ASSERT_EQ(sim.Control("reader plug"), "ok plugged");
  HideSocketForm();
  ASSERT_EQ(CORVEX(OpenUsb)(0), 0);

  ASSERT_EQ(sim.Control("reader unplug"), "ok unplugged");
  ASSERT_EQ(sim.Control("reader plug"), "ok plugged");
  HideSocketForm();
  EXPECT_EQ(CORVEX(Beeps)(50), 94);
  EXPECT_EQ(CORVEX(Beeps)(50), 0) << "found again without a new open";
}

// Two libraries share the reader as the CPU-card library's reader build does: each
// answer reaches both read handles, and each request must take its own.
TEST_F(LibrariesOverTcp, TwoLibrariesEachTakeTheirOwnAnswer) {
  const readertest::MarlexPsam marlex;
  ASSERT_EQ(CORVEX(OpenUsb)(0), 0);
  readertest::MarlexPsam::Session session = marlex.open();
  ASSERT_NE(session, nullptr);
  unsigned char length = 0, answer[256] = {};
  ASSERT_EQ(CORVEX(PSAM_Select)(1), 0);
  ASSERT_EQ(CORVEX(PSAM_RATS)(1, &length, answer), 0);

  const unsigned char apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x04};
  int wrong = 0;
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(sim.Control("apdu psam 1 queue C0" + std::to_string(10 + i) + "9000"), "ok");
    ASSERT_EQ(sim.Control("apdu psam 1 queue 0D" + std::to_string(10 + i) + "9000"), "ok");
    ASSERT_EQ(CORVEX(PSAM_SendData)(5, apdu, &length, answer), 0);
    wrong += length != 4 || answer[0] != 0xC0;
    ASSERT_EQ(marlex.send(session, 5, apdu, &length, answer), 0);
    wrong += length != 4 || answer[0] != 0x0D;
  }
  EXPECT_EQ(wrong, 0);
  marlex.close(session);
}

TEST_F(LibrariesOverTcp, AWrongCookieIsNoDeviceNeverAHang) {
  const std::string cookie = readertest::BusDir() + "/cookie";
  std::string saved;
  {
    std::ifstream in(cookie, std::ios::binary);
    saved.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(saved.size(), 16u);
  std::string other = saved;
  other[0] = static_cast<char>(other[0] ^ 1);
  std::ofstream(cookie, std::ios::binary | std::ios::trunc) << other;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(CORVEX(OpenUsb)(0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  std::ofstream(cookie, std::ios::binary | std::ios::trunc) << saved;
  EXPECT_EQ(CORVEX(OpenUsb)(0), 0) << "the right cookie finds it again";
}

}  // namespace
