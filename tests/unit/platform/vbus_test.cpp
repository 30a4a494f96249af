// The bus client's socket form (Linux), and how it chooses between the two forms.
#include "vbus.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include <sys/stat.h>

#include "channel.h"
#include "posix_fixtures.h"
#include "tcp_device.h"

namespace {

using platform::vbus::Connect;
using platform::vbus::Entries;
using platform::vbus::Io;
using testing_posix::SeqpacketDevice;
using testing_posix::TempDir;
using namespace std::chrono_literals;

// A device of the socket form and a connection to it that it has accepted.
struct SocketLink {
  TempDir dir;
  SeqpacketDevice device{dir / "dev"};
  std::unique_ptr<platform::vbus::Channel> channel = Connect(dir / "dev", dir.path());
  int peer = device.Accept();
  bool ok() const { return channel != nullptr && peer >= 0; }
};

TEST(VbusEntries, SocketsAndTcpFilesSortedByteWiseEachEntryOnce) {
  TempDir dir;
  SeqpacketDevice b(dir / "b"), upper(dir / "B"), a(dir / "a_1"), high(dir / "\xc3\xa9");
  ASSERT_TRUE(b.ok() && upper.ok() && a.ok() && high.ok());
  testing_posix::WriteFile(dir / "a_0", "plain file");
  testing_posix::WriteFile(dir / "a.location", "text");
  testing_posix::WriteFile(dir / "b.tcp", "4001\n");     // beside its socket: counted once
  testing_posix::WriteFile(dir / "c.tcp", "4002");       // the TCP form alone
  testing_posix::WriteFile(dir / "d.tcp", "not a port");
  std::filesystem::create_directory(dir / "sub");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "b", dir / "link");
  std::filesystem::create_symlink(dir / "c.tcp", dir / "e.tcp");

  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"B", "a_1", "b", "c", "\xc3\xa9"}));
  EXPECT_TRUE(Entries(dir / "missing").empty());
}

// The socket file wins where both forms are there; the TCP form serves where it alone is,
// or where the socket file is left over from a server that has gone.
TEST(VbusConnect, TheSocketFileFirstThenTheTcpForm) {
  testing_tcp::TcpBus bus;
  std::filesystem::create_directories(bus / "hid");
  SeqpacketDevice socketForm(bus / "hid/both");
  testing_tcp::TcpDevice tcpForm(bus / "hid/both", bus.cookie());
  testing_tcp::TcpDevice alone(bus / "hid/tcp", bus.cookie());
  ASSERT_TRUE(socketForm.ok() && tcpForm.ok() && alone.ok());

  auto both = Connect(bus / "hid/both", bus.path());
  ASSERT_NE(both, nullptr);
  const int peer = socketForm.Accept();
  ASSERT_GE(peer, 0);
  EXPECT_EQ(tcpForm.Accept(100ms), -1);
  ASSERT_TRUE(socketForm.Send(peer, {1, 2}));
  std::vector<std::uint8_t> got;
  EXPECT_EQ(both->Receive(got, 2000), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2}));

  auto tcp = Connect(bus / "hid/tcp", bus.path());
  ASSERT_NE(tcp, nullptr);
  EXPECT_GE(alone.Accept(), 0);

  // A socket file nobody listens on any more.
  {
    SeqpacketDevice stale(bus / "hid/stale");
    ASSERT_TRUE(stale.ok());
  }
  testing_tcp::TcpDevice live(bus / "hid/stale", bus.cookie());
  EXPECT_NE(Connect(bus / "hid/stale", bus.path()), nullptr);
  EXPECT_GE(live.Accept(), 0);
}

TEST(VbusSocketChannel, WholeMessagesOfEverySize) {
  SocketLink link;
  ASSERT_TRUE(link.ok());
  auto& device = link.device;
  auto& channel = link.channel;
  const int peer = link.peer;

  // Sizes around the HID report and well past any fixed buffer, an empty one among them.
  for (std::size_t size : {65u, 0u, 1u, 64u, 66u, 4096u, 65000u}) {
    std::vector<std::uint8_t> message(size);
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + size);
    ASSERT_TRUE(device.Send(peer, message));
    std::vector<std::uint8_t> got;
    ASSERT_EQ(channel->Receive(got, 2000), Io::Done) << size;
    EXPECT_EQ(got, message) << size;

    ASSERT_EQ(channel->Send(message.data(), message.size(), 1s), Io::Done);
    bool ok = false;
    EXPECT_EQ(device.Receive(peer, ok), message) << size;
    EXPECT_TRUE(ok);
  }
  // Two queued messages stay two; dropping what is readable takes both.
  ASSERT_TRUE(device.Send(peer, {1, 2, 3}));
  ASSERT_TRUE(device.Send(peer, {4}));
  std::vector<std::uint8_t> got;
  EXPECT_EQ(channel->Receive(got, 2000), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(channel->Receive(got, 0), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{4}));
  EXPECT_EQ(channel->Receive(got, 0), Io::TimedOut);
  ASSERT_TRUE(device.Send(peer, {5}));
  ASSERT_TRUE(device.Send(peer, {6}));
  channel->DropReadable();
  EXPECT_EQ(channel->Receive(got, 0), Io::TimedOut);
}

TEST(VbusSocketChannel, TimeOutAndClosedPeer) {
  SocketLink link;
  ASSERT_TRUE(link.ok());
  auto& device = link.device;
  auto& channel = link.channel;
  const int peer = link.peer;

  std::vector<std::uint8_t> got;
  EXPECT_EQ(channel->Receive(got, 20), Io::TimedOut);
  EXPECT_EQ(channel->ReceiveAnswer(got, 20), Io::TimedOut);

  // A message sent before the device hangs up is still delivered, then the end shows.
  ASSERT_TRUE(device.Send(peer, {9, 9}));
  device.Hangup(peer);
  EXPECT_EQ(channel->ReceiveAnswer(got, 2000), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{9, 9}));
  EXPECT_EQ(channel->Receive(got, -1), Io::Closed);  // at once, not forever

  // Sending to the gone peer fails without SIGPIPE killing the test program.
  auto previous = std::signal(SIGPIPE, SIG_DFL);
  const std::uint8_t byte = 1;
  EXPECT_EQ(channel->Send(&byte, 1, 1s), Io::Closed);
  std::signal(SIGPIPE, previous);
}

// Waits end without a system call to look for them first: an interrupt or a cancel that
// came before the receive, or while it waits, still wins over a message.
TEST(VbusSocketChannel, CancelEndsEveryWaitAndInterruptEndsOne) {
  SocketLink link;
  ASSERT_TRUE(link.ok());
  auto& device = link.device;
  auto& channel = link.channel;
  const int peer = link.peer;

  // What a receive that waits without limit comes to when `wake` is done meanwhile.
  auto endedBy = [&](auto wake) {
    auto blocked = std::async(std::launch::async, [&] {
      std::vector<std::uint8_t> got;
      return channel->Receive(got, -1);
    });
    std::this_thread::sleep_for(100ms);
    wake();
    return blocked.wait_for(5s) == std::future_status::ready ? blocked.get() : Io::TimedOut;
  };
  EXPECT_EQ(endedBy([&] { channel->Interrupt(); }), Io::Interrupted);

  // Raised before the receive, over a message that waits: that receive ends, the next
  // one gets the message.
  ASSERT_TRUE(device.Send(peer, {5}));
  channel->Interrupt();
  std::vector<std::uint8_t> got;
  EXPECT_EQ(channel->ReceiveAnswer(got, 2000), Io::Interrupted);
  EXPECT_EQ(channel->Receive(got, 2000), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{5}));
  EXPECT_EQ(channel->Receive(got, 0), Io::TimedOut);

  EXPECT_EQ(endedBy([&] { channel->Cancel(); }), Io::Cancelled);
  ASSERT_TRUE(device.Send(peer, {6}));
  EXPECT_EQ(channel->Receive(got, 2000), Io::Cancelled);
  const std::uint8_t byte = 1;
  EXPECT_EQ(channel->Send(&byte, 1, 1s), Io::Cancelled);
}

TEST(VbusSocketChannel, ConnectFailures) {
  TempDir dir;
  EXPECT_EQ(Connect(dir / "nobody", dir.path()), nullptr);
  testing_posix::WriteFile(dir / "plain", "not a socket");
  EXPECT_EQ(Connect(dir / "plain", dir.path()), nullptr);
  EXPECT_EQ(Connect(dir.path() + "/" + std::string(200, 'x'), dir.path()), nullptr);
  EXPECT_EQ(Connect("", dir.path()), nullptr);
}

}  // namespace
