#include "vbus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <sys/stat.h>

#include "posix_fixtures.h"

namespace {

using platform::vbus::Connection;
using platform::vbus::SocketEntries;
using testing_posix::SeqpacketDevice;
using testing_posix::TempDir;

TEST(VbusEntries, SocketsOnlySortedByteWise) {
  TempDir dir;
  SeqpacketDevice b(dir / "b"), upper(dir / "B"), a(dir / "a_1"), high(dir / "\xc3\xa9");
  ASSERT_TRUE(b.ok() && upper.ok() && a.ok() && high.ok());
  testing_posix::WriteFile(dir / "a_0", "plain file");
  testing_posix::WriteFile(dir / "a.location", "text");
  std::filesystem::create_directory(dir / "sub");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "b", dir / "link");

  EXPECT_EQ(SocketEntries(dir.path()),
            (std::vector<std::string>{"B", "a_1", "b", "\xc3\xa9"}));
  EXPECT_TRUE(SocketEntries(dir / "missing").empty());
}

TEST(VbusConnection, WholeMessagesOfEverySize) {
  TempDir dir;
  SeqpacketDevice device(dir / "dev");
  Connection connection;
  ASSERT_TRUE(connection.Connect(dir / "dev"));
  const int peer = device.Accept();
  ASSERT_GE(peer, 0);

  // Sizes around the HID report and well past any fixed buffer, an empty one among them.
  for (std::size_t size : {65u, 0u, 1u, 64u, 66u, 4096u, 65000u}) {
    std::vector<std::uint8_t> message(size);
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + size);
    ASSERT_TRUE(device.Send(peer, message));
    auto got = connection.Receive(2000);
    ASSERT_TRUE(got.has_value()) << size;
    EXPECT_EQ(*got, message) << size;

    ASSERT_TRUE(connection.Send(message.data(), message.size()));
    bool ok = false;
    EXPECT_EQ(device.Receive(peer, ok), message) << size;
    EXPECT_TRUE(ok);
  }
  // Two queued messages stay two.
  ASSERT_TRUE(device.Send(peer, {1, 2, 3}));
  ASSERT_TRUE(device.Send(peer, {4}));
  EXPECT_EQ(connection.Receive(2000), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(connection.ReceiveNow(), (std::vector<std::uint8_t>{4}));
  EXPECT_FALSE(connection.ReceiveNow().has_value());
}

TEST(VbusConnection, TimeOutAndClosedPeer) {
  TempDir dir;
  SeqpacketDevice device(dir / "dev");
  Connection connection;
  ASSERT_TRUE(connection.Connect(dir / "dev"));
  const int peer = device.Accept();
  ASSERT_GE(peer, 0);

  EXPECT_FALSE(connection.Receive(20).has_value());
  EXPECT_EQ(errno, ETIMEDOUT);

  // A message sent before the device hangs up is still delivered, then the end shows.
  ASSERT_TRUE(device.Send(peer, {9, 9}));
  device.Hangup(peer);
  EXPECT_EQ(connection.Receive(2000), (std::vector<std::uint8_t>{9, 9}));
  EXPECT_FALSE(connection.Receive(-1).has_value());  // at once, not forever

  // Sending to the gone peer fails without SIGPIPE killing the test program.
  auto previous = std::signal(SIGPIPE, SIG_DFL);
  const std::uint8_t byte = 1;
  EXPECT_FALSE(connection.Send(&byte, 1));
  EXPECT_EQ(errno, EPIPE);
  std::signal(SIGPIPE, previous);
}

TEST(VbusConnection, ConnectFailures) {
  TempDir dir;
  Connection connection;
  EXPECT_FALSE(connection.Connect(dir / "nobody"));
  EXPECT_FALSE(connection.Connect(dir.path() + "/" + std::string(200, 'x')));
  EXPECT_FALSE(connection.Connect(""));
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_FALSE(connection.Receive(0).has_value());
  EXPECT_FALSE(connection.Send("x", 1));

  // Moving hands the descriptor over; the source is left closed.
  SeqpacketDevice device(dir / "dev");
  ASSERT_TRUE(connection.Connect(dir / "dev"));
  Connection moved(std::move(connection));
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
}

}  // namespace
