// The TCP form of the bus client against a tiny device made in the test, on both
// platforms (the Windows build runs it under Wine): listing, the cookie and framing, and
// the faults a device or a bus folder can show.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "channel.h"
#include "hid_vbus.h"
#include "tcp_device.h"
#include "vbus.h"

namespace {

using platform::vbus::Channel;
using platform::vbus::Io;
using testing_tcp::TcpBus;
using testing_tcp::TcpDevice;
using namespace std::chrono_literals;

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + size);
  return bytes;
}

// A connected channel and the device's side of it.
struct Link {
  explicit Link(const TcpBus& bus, const std::string& entry = "hid/1234_5678")
      : device(bus / entry, bus.cookie()),
        channel(platform::vbus::Connect(bus / entry, bus.path())),
        peer(device.Accept()) {}
  TcpDevice device;
  std::unique_ptr<Channel> channel;
  int peer;
  bool ok() const { return channel && peer >= 0; }
};

TEST(TcpBusEntries, ATcpFileIsAnEntryOnlyWhenItHoldsAPort) {
  TcpBus bus;
  struct Case {
    const char* name;
    const char* content;
    bool entry;
  };
  const Case cases[] = {
      {"a", "4001", true},       {"b", "65535\n", true}, {"c", "1", true},
      {"d", "0", false},         {"e", "65536", false},  {"f", "", false},
      {"g", "80\n\n", false},    {"h", " 80", false},    {"i", "80\r\n", false},
      {"j", "-1", false},        {"k", "4001x", false},  {"l", "123456", false},
  };
  for (const Case& c : cases) testing_tcp::WriteFile(bus / "hid/" + c.name + ".tcp", c.content);
  testing_tcp::WriteFile(bus / "hid/.tcp", "4001");  // names no entry
  testing_tcp::WriteFile(bus / "hid/m", "a plain file is no entry");
  const std::string folder = bus / "hid/n.tcp";
  std::filesystem::create_directories(std::u8string(folder.begin(), folder.end()));

  std::vector<std::string> expected;
  for (const Case& c : cases)
    if (c.entry) expected.push_back(c.name);
  EXPECT_EQ(platform::vbus::Entries(bus / "hid"), expected);
  EXPECT_TRUE(platform::vbus::Entries(bus / "missing").empty());
}

TEST(TcpBusChannel, CookieFirstThenEveryMessageFramedBothWays) {
  TcpBus bus;
  Link link(bus);  // the device's Accept() checks the cookie
  ASSERT_TRUE(link.ok());

  for (std::size_t size : {65u, 0u, 1u, 4096u, 65536u}) {
    const auto message = Pattern(size);
    ASSERT_TRUE(link.device.Send(link.peer, message)) << size;
    std::vector<std::uint8_t> got;
    ASSERT_EQ(link.channel->Receive(got, 2000), Io::Done) << size;
    EXPECT_EQ(got, message) << size;

    ASSERT_EQ(link.channel->Send(message.data(), message.size(), 2s), Io::Done) << size;
    bool ok = false;
    EXPECT_EQ(link.device.Receive(link.peer, ok), message) << size;
    EXPECT_TRUE(ok) << size;
  }
  // A message too long to frame is refused without a byte sent.
  const auto tooLong = Pattern(65537);
  EXPECT_EQ(link.channel->Send(tooLong.data(), tooLong.size(), 1s), Io::Failed);

  // Two messages in one piece of the stream stay two; a message in pieces is one.
  std::vector<std::uint8_t> two = {3, 0, 0, 0, 1, 2, 3, 1, 0, 0, 0, 4, 2, 0};
  ASSERT_TRUE(link.device.SendRaw(link.peer, two));
  std::vector<std::uint8_t> got;
  ASSERT_EQ(link.channel->Receive(got, 2000), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2, 3}));
  ASSERT_EQ(link.channel->Receive(got, 0), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{4}));
  EXPECT_EQ(link.channel->Receive(got, 20), Io::TimedOut);
  ASSERT_TRUE(link.device.SendRaw(link.peer, {0, 0, 7, 8}));
  ASSERT_EQ(link.channel->Receive(got, 2000), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{7, 8}));
}

TEST(TcpBusChannel, WhatCannotBeReachedIsNoConnection) {
  TcpBus bus;
  TcpDevice device(bus / "hid/1234_5678", bus.cookie());
  ASSERT_TRUE(device.ok());
  const std::uint16_t port = device.port();

  struct Case {
    const char* what;
    std::string tcpFile;
  };
  device.Unplug();  // nobody listens on its port now
  const Case cases[] = {{"a port nobody listens on", std::to_string(port)},
                        {"no port", "printer"},
                        {"a port out of range", "70000"}};
  for (const Case& c : cases) {
    testing_tcp::WriteFile(bus / "hid/1234_5678.tcp", c.tcpFile);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::vbus::Connect(bus / "hid/1234_5678", bus.path()), nullptr) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.what;
  }
  EXPECT_EQ(platform::vbus::Connect(bus / "hid/none", bus.path()), nullptr);

  // Without the cookie file there is nothing to open a connection with.
  TcpDevice live(bus / "hid/live", bus.cookie());
  testing_tcp::RemoveFile(bus / "cookie");
  EXPECT_EQ(platform::vbus::Connect(bus / "hid/live", bus.path()), nullptr);
}

TEST(TcpBusChannel, AWrongCookieIsAClosedConnectionAtOnce) {
  TcpBus bus;
  platform::bus_tcp::Cookie other = bus.cookie();
  other[0] ^= 1;
  TcpDevice device(bus / "hid/1234_5678", other);
  auto channel = platform::vbus::Connect(bus / "hid/1234_5678", bus.path());
  ASSERT_NE(channel, nullptr);  // connecting succeeds; the server speaks no byte
  EXPECT_EQ(device.Accept(), -1);

  std::vector<std::uint8_t> got;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(channel->Receive(got, -1), Io::Closed);
  EXPECT_EQ(channel->Receive(got, -1), Io::Closed);
  const auto report = Pattern(65);
  EXPECT_EQ(channel->Send(report.data(), report.size(), 1s), Io::Closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  // The HID backend waits for that verdict on the read handle: no device, not a device
  // that fails every request.
  auto refused = std::async(std::launch::async, [&] { return device.Accept(); });
  platform::vbus::VbusHid hid(bus.path());
  EXPECT_EQ(hid.Open(bus / "hid/1234_5678", platform::HidAccess::Read), nullptr);
  EXPECT_EQ(refused.get(), -1);
}

TEST(TcpBusChannel, BadLengthsAndCutMessagesEndTheConnection) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;  // what the device sends before it hangs up (if it does)
    bool hangUp;
    Io first;
  };
  const Case cases[] = {
      {"a length above 65,536", {0x01, 0x00, 0x01, 0x00, 9, 9}, false, Io::Failed},
      {"a huge length", {0xff, 0xff, 0xff, 0xff}, false, Io::Failed},
      {"cut in the length", {65, 0}, true, Io::Closed},
      {"cut in the message", {65, 0, 0, 0, 1, 2, 3}, true, Io::Closed},
  };
  for (const Case& c : cases) {
    TcpBus bus;
    Link link(bus);
    ASSERT_TRUE(link.ok()) << c.what;
    ASSERT_TRUE(link.device.SendRaw(link.peer, c.bytes)) << c.what;
    if (c.hangUp) link.device.Hangup(link.peer);
    std::vector<std::uint8_t> got(3, 0xEE);
    EXPECT_EQ(link.channel->Receive(got, 5000), c.first) << c.what;
    EXPECT_EQ(got, std::vector<std::uint8_t>(3, 0xEE)) << c.what << ": nothing handed over";
    // Closed for good: every later call fails at once.
    EXPECT_EQ(link.channel->Receive(got, -1), Io::Closed) << c.what;
    const auto report = Pattern(65);
    EXPECT_EQ(link.channel->Send(report.data(), report.size(), 1s), Io::Closed) << c.what;
  }
}

TEST(TcpBusChannel, DropReadableDropsWholeMessagesAndTheOneBegun) {
  TcpBus bus;
  Link link(bus);
  ASSERT_TRUE(link.ok());
  ASSERT_TRUE(link.device.Send(link.peer, {1}));
  ASSERT_TRUE(link.device.Send(link.peer, {2}));
  ASSERT_TRUE(link.device.SendRaw(link.peer, {2, 0, 0, 0, 3}));  // half of a third
  std::this_thread::sleep_for(100ms);  // all of it has arrived
  link.channel->DropReadable();
  ASSERT_TRUE(link.device.SendRaw(link.peer, {3}));  // the third's rest: dropped as well
  ASSERT_TRUE(link.device.Send(link.peer, {4}));
  std::vector<std::uint8_t> got;
  ASSERT_EQ(link.channel->Receive(got, 2000), Io::Done);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{4}));
}

// What the channel takes in ahead of a receive is received in order, dropped like the
// rest, and an end of the stream it meets makes the next send fail at once.
TEST(TcpBusChannel, WhatIsTakenInAheadIsReceivedInOrderOrDropped) {
  TcpBus bus;
  std::vector<std::uint8_t> got;
  {
    Link link(bus);
    ASSERT_TRUE(link.ok());
    link.channel->TakeInArrived();  // nothing there: no message, no fault
    ASSERT_TRUE(link.device.Send(link.peer, {1}));
    ASSERT_TRUE(link.device.Send(link.peer, {2}));
    std::this_thread::sleep_for(100ms);
    link.channel->TakeInArrived();
    ASSERT_TRUE(link.device.Send(link.peer, {3}));
    for (std::uint8_t expected = 1; expected <= 3; ++expected) {
      ASSERT_EQ(link.channel->Receive(got, 2000), Io::Done);
      EXPECT_EQ(got, (std::vector<std::uint8_t>{expected}));
    }
    ASSERT_TRUE(link.device.Send(link.peer, {4}));
    std::this_thread::sleep_for(100ms);
    link.channel->TakeInArrived();
    link.channel->DropReadable();
    ASSERT_TRUE(link.device.Send(link.peer, {5}));
    ASSERT_EQ(link.channel->Receive(got, 2000), Io::Done);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{5}));
  }
  {
    Link link(bus, "hid/1234_5679");
    ASSERT_TRUE(link.ok());
    link.device.Hangup(link.peer);
    std::this_thread::sleep_for(100ms);
    link.channel->TakeInArrived();
    const std::uint8_t report[] = {0, 1};
    EXPECT_EQ(link.channel->Send(report, sizeof report, 1000ms), Io::Closed);
  }
}

TEST(TcpBusChannel, CancelEndsEveryWaitAndInterruptEndsOne) {
  TcpBus bus;
  Link link(bus);
  ASSERT_TRUE(link.ok());

  auto interrupted = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> got;
    return link.channel->Receive(got, -1);
  });
  std::this_thread::sleep_for(100ms);
  link.channel->Interrupt();
  ASSERT_EQ(interrupted.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(interrupted.get(), Io::Interrupted);
  // Only once: the next receive gets the next message.
  ASSERT_TRUE(link.device.Send(link.peer, {5}));
  std::vector<std::uint8_t> got;
  EXPECT_EQ(link.channel->Receive(got, 2000), Io::Done);

  auto cancelled = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> message;
    return link.channel->Receive(message, -1);
  });
  std::this_thread::sleep_for(100ms);
  link.channel->Cancel();
  ASSERT_EQ(cancelled.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(cancelled.get(), Io::Cancelled);
  // Even with a message waiting, a cancelled channel reads and sends nothing.
  ASSERT_TRUE(link.device.Send(link.peer, {6}));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(link.channel->Receive(got, 2000), Io::Cancelled);
  EXPECT_EQ(link.channel->Send(got.data(), got.size(), 1s), Io::Cancelled);
}

TEST(TcpBusChannel, ASendToADeviceThatStopsReadingEndsAfterItsLimit) {
  TcpBus bus;
  Link link(bus);
  ASSERT_TRUE(link.ok());
  const auto big = Pattern(65536);
  Io io = Io::Done;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000 && io == Io::Done; ++i) io = link.channel->Send(big.data(), big.size(), 300ms);
  EXPECT_EQ(io, Io::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// The HID backend over the TCP form: what the reader link relies on when a device goes.
TEST(TcpBusHid, UnpluggedDeviceFailsAtOnceAndAReplugIsFoundAgain) {
  TcpBus bus;
  platform::vbus::VbusHid hid(bus.path());
  auto device = std::make_unique<TcpDevice>(bus / "hid/1234_5678", bus.cookie());
  std::string path;
  ASSERT_TRUE(hid.PresentDevices()->PathAt(0, path));
  EXPECT_EQ(path, bus / "hid/1234_5678");
  auto reader = hid.Open(path, platform::HidAccess::Read);
  auto writer = hid.Open(path, platform::HidAccess::Write);
  ASSERT_TRUE(reader && writer);
  const int readPeer = device->Accept();
  const int writePeer = device->Accept();
  ASSERT_GE(writePeer, 0);
  std::uint16_t vendor = 0, product = 0;
  ASSERT_TRUE(reader->GetAttributes(vendor, product));
  EXPECT_EQ(vendor, 0x1234);
  EXPECT_EQ(product, 0x5678);

  platform::Report report{};
  report[1] = 0x42;
  std::uint32_t error = 0;
  ASSERT_TRUE(writer->Write(report, error));
  bool ok = false;
  EXPECT_EQ(device->Receive(writePeer, ok), std::vector<std::uint8_t>(report.begin(), report.end()));
  ASSERT_TRUE(device->Send(readPeer, std::vector<std::uint8_t>(report.begin(), report.end())));
  platform::Report in{};
  ASSERT_TRUE(reader->Read(in));
  EXPECT_EQ(in, report);

  device.reset();  // unplugged
  EXPECT_FALSE(hid.PresentDevices()->PathAt(0, path));
  EXPECT_FALSE(reader->Read(in));
  // The write handle learns it from the end of its stream, before anything is sent: the
  // reader link would otherwise wait for an answer that cannot come.
  EXPECT_FALSE(writer->Write(report, error));
  EXPECT_EQ(error, platform::kErrorDeviceNotConnected);
  EXPECT_EQ(hid.Open(path, platform::HidAccess::Read), nullptr);

  TcpDevice again(bus / "hid/1234_5678", bus.cookie());  // replugged, on a new port
  ASSERT_TRUE(hid.PresentDevices()->PathAt(0, path));
  auto fresh = hid.Open(path, platform::HidAccess::Write);
  ASSERT_NE(fresh, nullptr);
  const int peer = again.Accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(fresh->Write(report, error));
  EXPECT_FALSE(reader->Read(in)) << "a stale handle stays failed";
}

// The device's lock is the bus's lock file whichever form serves the device, so readers
// on Windows and on Linux exclude each other.
TEST(TcpBusHid, TwoWriteHandlesOfOneDeviceExcludeEachOther) {
  TcpBus bus;
  TcpDevice device(bus / "hid/1234_5678", bus.cookie());
  platform::vbus::VbusHid hid(bus.path());
  auto first = hid.Open(bus / "hid/1234_5678", platform::HidAccess::Write);
  auto second = hid.Open(bus / "hid/1234_5678", platform::HidAccess::Write);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->LockDevice(0ms), platform::LockOutcome::Taken);
  EXPECT_EQ(second->LockDevice(20ms), platform::LockOutcome::Busy);
  first->UnlockDevice();
  EXPECT_EQ(second->LockDevice(1000ms), platform::LockOutcome::Taken);
  second->UnlockDevice();
}

}  // namespace
