// libSORNCard.so on station-sim's CH375 reader: reader choice, the card through the
// reader's block commands, faults on its answers and a reader that goes silent or away.
// Every test runs in a process of its own, so each starts with the library fresh.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include "SORNCard.h"
#include "reader_bus.h"
#include "card_image.h"
#include "sim_process.h"
#include "sorncard_library.h"

namespace {

using simtest::Bytes;
using simtest::SimProcess;

const unsigned char kTransport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool Bit(const Bytes& bytes, int p) { return (bytes[p / 8] >> (7 - p % 8)) & 1; }

// "key=value" words of a status line.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

class Ch375OnSim : public ::testing::Test {
 protected:
  explicit Ch375OnSim(std::vector<std::string> args = {"--no-reader", "--ch375"})
      : sim(std::move(args), readertest::BusDir()) {}
  void SetUp() override { ASSERT_TRUE(simtest::FillDataBlocks(sim)); }
  std::string Ch375(const std::string& field) { return Fields(sim.Control("ch375 status"))[field]; }
  unsigned long Requests() { return std::stoul(Ch375("requests")); }
  bool NoConnectionLeft() {
    return simtest::WaitFor([&] { return Ch375("connections") == "0"; },
                            std::chrono::seconds(3));
  }

  SimProcess sim;
};

TEST_F(Ch375OnSim, ProbeFallsBackAndHidOnlyExportsSendNothing) {
  ASSERT_EQ(SORN(bProbe)(), 1);
  // The CH375 probe leaves the HID probe's result in place.
  EXPECT_EQ(SORN(iGetLastError)(), 16);
  const unsigned long before = Requests();
  unsigned char flag = 0, length = 0, answer[300] = {};
  const unsigned char apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
  EXPECT_EQ(SORN(iContrlLED)(1), 255);
  EXPECT_EQ(SORN(iCPU_SelectPSAM)(1), 255);
  EXPECT_EQ(SORN(iSAM_ReadOther_Response)(&flag, &length, answer), 255);
  EXPECT_EQ(SORN(iCPU_SendData)(5, apdu, &length, answer), 255);
  EXPECT_EQ(SORN(iWriteY)(0, 0, 0, 0, 0, 0), 255);
  EXPECT_EQ(SORN(iOpenY)(), 255);
  EXPECT_EQ(Requests(), before);

  EXPECT_EQ(SORN(iOpen)(), 0);
  EXPECT_EQ(Ch375("last_beep"), "50");
  EXPECT_EQ(SORN(iScanCard)(), 0);
  unsigned char number[16] = {};
  EXPECT_EQ(SORN(iDevice)(number), 0);
  EXPECT_EQ(simtest::ToHex(Bytes(number, number + 4)), "c2a05137");
  EXPECT_EQ(SORN(iIOCtl)(2, 0, 0), 101);
  EXPECT_EQ(SORN(iClose)(), 0);
  EXPECT_TRUE(NoConnectionLeft());
}

TEST_F(Ch375OnSim, WholeCardReadEqualsTheCard) {
  ASSERT_EQ(SORN(bProbe)(), 1);
  Bytes image(1024, 0xEE);
  const unsigned long before = Requests();
  ASSERT_EQ(SORN(iRead)(kTransport, image.data(), 8192, 0), 0);
  EXPECT_EQ(image, simtest::CardAsRead(sim));
  // A request and an authentication per sector, one read per block.
  EXPECT_EQ(Requests() - before, 16u + 16u + 64u);
  EXPECT_TRUE(NoConnectionLeft());
}

TEST_F(Ch375OnSim, UnalignedWriteChangesExactlyItsBits) {
  ASSERT_EQ(SORN(bProbe)(), 1);
  const Bytes before = simtest::CardAsRead(sim);
  // Bits 1275 to 1294: from block 9 across into block 10.
  const int offset = 1275, length = 20;
  const unsigned char data[3] = {0xA5, 0x5A, 0xC3};
  ASSERT_EQ(SORN(iWrite)(kTransport, data, 1, length, offset), 0);
  const Bytes after = simtest::CardAsRead(sim);
  for (int p = 0; p < 8192; ++p) {
    const bool expected =
        p >= offset && p < offset + length ? Bit(Bytes(data, data + 3), offset % 8 + p - offset)
                                           : Bit(before, p);
    ASSERT_EQ(Bit(after, p), expected) << "bit " << p;
  }
  EXPECT_EQ(SORN(iWrite)(kTransport, data, 1, 8, 511), 170);
}

TEST_F(Ch375OnSim, FaultsOnAnswersComeBackMapped) {
  ASSERT_EQ(SORN(bProbe)(), 1);
  unsigned char block[16] = {};
  ASSERT_EQ(sim.Control("ch375 fault echo"), "ok echo");
  EXPECT_EQ(SORN(iScanCard)(), 26);
  // Request and authentication pass; the block read's check byte is wrong.
  ASSERT_EQ(sim.Control("ch375 fault after 1 check"), "ok after 1 check");
  EXPECT_EQ(SORN(iRead)(kTransport, block, 128, 1024), 28);
  // A short answer to the block read: no retry there.
  ASSERT_EQ(sim.Control("ch375 fault after 2 short"), "ok after 2 short");
  EXPECT_EQ(SORN(iRead)(kTransport, block, 128, 1024), 17);
  // A short answer to the card request: it is tried again and then passes.
  const unsigned long resets = std::stoul(Ch375("resets"));
  ASSERT_EQ(sim.Control("ch375 fault short"), "ok short");
  EXPECT_EQ(SORN(iScanCard)(), 0);
  EXPECT_EQ(std::stoul(Ch375("resets")), resets + 1);
  EXPECT_TRUE(NoConnectionLeft());
}

TEST_F(Ch375OnSim, SilentReaderEndsWithinTheRetryBound) {
  ASSERT_EQ(SORN(bProbe)(), 1);
  ASSERT_EQ(sim.Control("ch375 fault silent always"), "ok silent always");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SORN(iScanCard)(), 17);
  const auto took = std::chrono::steady_clock::now() - start;
  // At most 5 rounds, none begun after 3 s; each round waits 1 s for the answer.
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_TRUE(NoConnectionLeft());
  // A read: the card request runs into its bound, then the authentication fails.
  unsigned char block[16] = {};
  const auto readStart = std::chrono::steady_clock::now();
  EXPECT_EQ(SORN(iRead)(kTransport, block, 128, 1024), 17);
  EXPECT_LT(std::chrono::steady_clock::now() - readStart, std::chrono::seconds(8));
  EXPECT_TRUE(NoConnectionLeft());
  EXPECT_EQ(sim.Control("ch375 fault none"), "ok none");
  EXPECT_EQ(SORN(iScanCard)(), 0);
}

TEST_F(Ch375OnSim, UnpluggedReaderGivesTwentyThree) {
  ASSERT_EQ(SORN(bProbe)(), 1);
  ASSERT_EQ(sim.Control("ch375 unplug"), "ok unplugged");
  EXPECT_EQ(SORN(iScanCard)(), 23);
  EXPECT_EQ(SORN(iBeep)(50), 23);
  EXPECT_EQ(SORN(bProbe)(), 0);
  EXPECT_EQ(SORN(iScanCard)(), 92);
  ASSERT_EQ(sim.Control("ch375 plug"), "ok plugged");
  EXPECT_EQ(SORN(bProbe)(), 1);
  EXPECT_EQ(SORN(iScanCard)(), 0);
}

TEST_F(Ch375OnSim, ReaderWithoutCardIsFoundAndScanSaysSo) {
  ASSERT_EQ(sim.Control("m1 remove"), "ok away");
  ASSERT_EQ(SORN(bProbe)(), 1);
  EXPECT_EQ(SORN(iScanCard)(), 51);
}

class BothReadersOnSim : public Ch375OnSim {
 protected:
  BothReadersOnSim() : Ch375OnSim({"--ch375"}) {}
};

TEST_F(BothReadersOnSim, HidReaderWins) {
  ASSERT_EQ(SORN(bProbe)(), 1);
  EXPECT_EQ(SORN(iContrlLED)(1), 0);  // the HID reader's LED: not 255
  EXPECT_EQ(Requests(), 0u);
  SORN(iClose)();
}

}  // namespace
