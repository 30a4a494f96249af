// The Linux backend of the CH375 driver on a bus folder of the test's own: the readers
// are the sockets of ch375/, each call one message each way, and a call waits no longer
// than the time-out the host set.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/ch375.h"
#include "posix_fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Ch375Bus, ReadersAreSocketsAndCallsKeepToTheTimeOut) {
  testing_posix::TempDir bus;
  // This program reads the variable only here, before its first use.
  ASSERT_EQ(setenv("CARDSTATION_VBUS", bus.path().c_str(), 1), 0);
  testing_posix::WriteFile(bus / "ch375/a-not-a-socket", "");
  testing_posix::SeqpacketDevice device(bus / "ch375/b");
  ASSERT_TRUE(device.ok());

  platform::Ch375Platform& driver = platform::SystemCh375();
  std::string path;
  ASSERT_TRUE(driver.InterfacePath(0, path));
  EXPECT_EQ(path, bus / "ch375/b");
  EXPECT_FALSE(driver.InterfacePath(1, path));
  EXPECT_EQ(driver.Open(bus / "ch375/none"), platform::kInvalidCh375Handle);

  // The device answers the first call with its block and stays silent after.
  std::thread peer([&device] {
    const int connection = device.Accept();
    bool ok = false;
    const Bytes first = device.Receive(connection, ok);
    if (ok) device.Send(connection, first);
    device.Receive(connection, ok);
  });
  const platform::Ch375Handle handle = driver.Open(path);
  ASSERT_NE(handle, platform::kInvalidCh375Handle);
  // The channel takes a device address below 16 for a slot number: no handle is one.
  EXPECT_GE(handle, 16u);

  // Time-outs of 50 ms for writing and 60 ms for reading.
  std::uint8_t block[72] = {15, 0, 0, 0, 8, 0, 0, 0, 50, 0, 0, 0, 60, 0, 0, 0};
  std::size_t returned = 0;
  ASSERT_TRUE(driver.Control(handle, block, sizeof block, 16, returned));
  EXPECT_EQ(returned, 16u);  // no more than asked for, of the 72 that came back
  EXPECT_EQ(block[8], 50);

  std::uint8_t read[72] = {6, 0, 0, 0, 64};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(driver.Control(handle, read, sizeof read, sizeof read, returned));
  EXPECT_EQ(returned, 0u);
  // Ended by the 60 ms read time-out, not by the 1000 ms a fresh handle waits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

  EXPECT_TRUE(driver.Close(handle));
  EXPECT_FALSE(driver.Close(handle));
  EXPECT_FALSE(driver.Control(handle, read, sizeof read, sizeof read, returned));
  peer.join();

  // A close ends at once a call that waits on another thread, long before its time-out.
  std::thread silent([&device] {
    const int connection = device.Accept();
    bool ok = false;
    const Bytes first = device.Receive(connection, ok);
    if (ok) device.Send(connection, first);
    device.Receive(connection, ok);  // until the host closes
  });
  const platform::Ch375Handle waiting = driver.Open(path);
  ASSERT_NE(waiting, platform::kInvalidCh375Handle);
  std::uint8_t patient[72] = {15, 0, 0, 0, 8, 0, 0, 0, 0x10, 0x27, 0, 0, 0x10, 0x27, 0, 0};
  ASSERT_TRUE(driver.Control(waiting, patient, sizeof patient, sizeof patient, returned));
  auto call = std::async(std::launch::async, [&] {
    std::uint8_t answer[72] = {6, 0, 0, 0, 64};
    std::size_t got = 0;
    return driver.Control(waiting, answer, sizeof answer, sizeof answer, got);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(driver.Close(waiting));
  ASSERT_EQ(call.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(call.get());
  silent.join();
}

}  // namespace
