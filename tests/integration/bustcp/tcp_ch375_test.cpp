// libSORNCard.so on station-sim's CH375 reader served in the TCP form alone (the socket
// files taken away): three driver calls per block, each over the length framing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "SORNCard.h"
#include "card_image.h"
#include "reader_bus.h"
#include "sim_process.h"
#include "sorncard_library.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool TcpFormOnly(const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  bool tcp = false;
  while (!tcp && std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
      tcp = tcp || entry.path().extension() == ".tcp";
    if (!tcp) std::this_thread::sleep_for(5ms);
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_socket()) fs::remove(entry.path(), ec);
  return tcp;
}

TEST(SornCardOverTcp, WholeCardReadAndAnUnpluggedReader) {
  simtest::SimProcess sim({"--tcp", "--no-reader", "--ch375"}, readertest::BusDir());
  ASSERT_TRUE(TcpFormOnly(fs::path(readertest::BusDir()) / "ch375"));
  ASSERT_TRUE(simtest::FillDataBlocks(sim));
  ASSERT_EQ(SORN(bProbe)(), 1);
  const unsigned char transport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  simtest::Bytes image(1024, 0xEE);
  ASSERT_EQ(SORN(iRead)(transport, image.data(), 8192, 0), 0);
  EXPECT_EQ(image, simtest::CardAsRead(sim));

  // As over the socket form: unplugged, the calls fail at once; plugged in again, the
  // reader is found again.
  ASSERT_EQ(sim.Control("ch375 unplug"), "ok unplugged");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SORN(iScanCard)(), 23);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(SORN(bProbe)(), 0);
  ASSERT_EQ(sim.Control("ch375 plug"), "ok plugged");
  ASSERT_TRUE(TcpFormOnly(fs::path(readertest::BusDir()) / "ch375"));
  EXPECT_EQ(SORN(bProbe)(), 1);
  EXPECT_EQ(SORN(iScanCard)(), 0);
}

}  // namespace
