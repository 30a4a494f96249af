// Loopback TCP and the bus's TCP framing, on the platform the tests run on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include "platform/bus_tcp.h"
#include "platform/net.h"

namespace {

using namespace std::chrono_literals;
using platform::net::Io;
namespace net = platform::net;
namespace tcp = platform::bus_tcp;

// The listener stays open beside the two ends, so tests can poll it, read its port or accept
// further connections.
struct Pair {
  net::Socket listener, client, server;
};

// Port 0 lets the system pick a free port, which LocalPort then reads back. Connect finishes
// before Accept is called because the system queues the connection, so one thread can do both
// sides. The checks are EXPECT since ASSERT cannot be used in a function that returns a value.
Pair Connected() {
  Pair pair;
  std::string error;
  pair.listener = net::Listen(0, error);
  EXPECT_TRUE(pair.listener.valid()) << error;
  const std::uint16_t port = net::LocalPort(pair.listener);
  EXPECT_NE(port, 0);
  pair.client = net::Connect(port, 2s);
  EXPECT_TRUE(pair.client.valid());
  EXPECT_EQ(net::WaitReadable(pair.listener, 2s), Io::Done);
  pair.server = net::Accept(pair.listener);
  EXPECT_TRUE(pair.server.valid());
  return pair;
}

TEST(LoopbackTcp, MovesMoreThanTheSystemBuffersHoldBothWays) {
  Pair pair = Connected();
  // 4 MiB. The reader needs its own thread: with nobody receiving, SendAll would fill the buffers
  // and stall until its limit.
  std::vector<std::uint8_t> out(4 << 20);
  // The bytes count up from 7 and wrap after 255, so lost or reordered pieces show up in the
  // comparison unless they shift by a multiple of 256.
  std::iota(out.begin(), out.end(), std::uint8_t{7});
  std::vector<std::uint8_t> in(out.size());
  std::thread reader([&] { EXPECT_EQ(net::ReceiveExact(pair.server, in, 10s), Io::Done); });
  EXPECT_EQ(net::SendAll(pair.client, out, 10s), Io::Done);
  reader.join();
  EXPECT_EQ(in, out);
  // The one queued connection was taken in Connected, and Accept comes back with an invalid socket
  // instead of waiting.
  EXPECT_EQ(net::Accept(pair.listener).valid(), false) << "nobody else waits";
}

TEST(LoopbackTcp, FailuresAreTold) {
  {  // a port nobody listens on: refused, at once
    std::string error;
    // Listening and closing again yields a port number that was just free.
    net::Socket listener = net::Listen(0, error);
    const std::uint16_t port = net::LocalPort(listener);
    listener.Close();
    Io why = Io::Done;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(net::Connect(port, 3s, &why).valid());
    EXPECT_EQ(why, Io::Closed);
    // Staying below the 3 s limit tells a refusal from a wait that ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  }
  {  // nothing comes: the limit ends the wait
    Pair pair = Connected();
    std::uint8_t byte;
    EXPECT_EQ(net::ReceiveExact(pair.client, {&byte, 1}, 50ms), Io::TimedOut);
    // ReceiveSome takes what is there and does not wait, so an empty connection gives WouldBlock
    // where ReceiveExact gives TimedOut.
    EXPECT_EQ(net::ReceiveSome(pair.client, {&byte, 1}).io, Io::WouldBlock);
  }
  {  // the peer goes after part of what was asked for
    Pair pair = Connected();
    const std::uint8_t two[2] = {1, 2};
    ASSERT_EQ(net::SendAll(pair.server, two, 1s), Io::Done);
    pair.server.Close();
    std::uint8_t three[3];
    // The two bytes sent before the close still arrive; the end of the stream comes in place of
    // the third, so the result is Closed and not a timeout.
    EXPECT_EQ(net::ReceiveExact(pair.client, three, 2s), Io::Closed);
    // Sending into a connection the peer closed never kills the process.
    std::vector<std::uint8_t> lot(1 << 20);
    EXPECT_EQ(net::SendAll(pair.client, lot, 2s), Io::Closed);
  }
}

TEST(LoopbackTcp, AWakerEndsAWaitFromAnotherThreadAndStaysWokenUntilDrained) {
  Pair pair = Connected();
  net::Waker waker;
  ASSERT_TRUE(waker.ok());
  std::thread waking([&] {
    // The delay lets the receive below start waiting first; its 10 s limit is far enough away that
    // Cancelled can come from the waker alone.
    std::this_thread::sleep_for(100ms);
    waker.Wake();
  });
  std::uint8_t byte;
  EXPECT_EQ(net::ReceiveExact(pair.client, {&byte, 1}, 10s, &waker), Io::Cancelled);
  waking.join();
  EXPECT_TRUE(waker.Woken());
  // A wake is a state, not a single event: this second wait ends too, because nothing has drained
  // it.
  EXPECT_EQ(net::WaitReadable(pair.client, 10s, &waker), Io::Cancelled);
  waker.Drain();
  EXPECT_FALSE(waker.Woken());
  EXPECT_EQ(net::WaitReadable(pair.client, 20ms, &waker), Io::TimedOut);
  // Poll reports the ready one among several.
  const std::uint8_t one = 1;
  ASSERT_EQ(net::SendAll(pair.server, {&one, 1}, 1s), Io::Done);
  // The listener has no connection waiting and the client has one byte, so just the second entry
  // may be marked.
  net::PollEntry entries[] = {{pair.listener.native()}, {pair.client.native()}};
  EXPECT_EQ(net::Poll(entries, 2s, &waker), Io::Done);
  EXPECT_FALSE(entries[0].readable);
  EXPECT_TRUE(entries[1].readable);
}

// Accepts decimal 1 to 65535 with at most one newline at the end; spaces, signs, a carriage return
// or a hex prefix make the text invalid.
TEST(BusTcpFrames, PortFileTexts) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"1", 1},       {"65535", 65535}, {"4242\n", 4242}, {"0", std::nullopt},
      {"65536", std::nullopt}, {"", std::nullopt}, {"\n", std::nullopt}, {" 80", std::nullopt},
      {"80\n\n", std::nullopt}, {"80\r\n", std::nullopt}, {"-1", std::nullopt},
      {"123456", std::nullopt}, {"0x50", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tcp::ParsePort(c.text), c.port) << '"' << c.text << '"';
}

TEST(BusTcpFrames, DecoderCutsAStreamFedInAnyPieces) {
  std::vector<std::uint8_t> stream;
  const std::vector<std::uint8_t> a(65, 0xa5), none, big(tcp::kMaxMessage, 3);
  tcp::AppendFrame(stream, a);
  tcp::AppendFrame(stream, none);
  tcp::AppendFrame(stream, big);
  // A frame is a four-byte length and then the message, so the first takes 4 + 65 = 69 bytes.
  // Pieces of 1 and 3 split the lengths, 70 ends one byte into the next length, and the last size
  // delivers three messages in one Feed.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{70}, stream.size()}) {
    tcp::FrameDecoder decoder;
    std::vector<std::vector<std::uint8_t>> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const std::size_t n = std::min(piece, stream.size() - at);
      ASSERT_TRUE(decoder.Feed({stream.data() + at, n}));
      while (auto message = decoder.Next()) got.push_back(std::move(*message));
    }
    ASSERT_EQ(got.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(got[0], a);
    // An empty message counts as a message and is not confused with Next having nothing to give.
    EXPECT_EQ(got[1], none);
    EXPECT_EQ(got[2], big);
    EXPECT_FALSE(decoder.partial());
  }
  // A length above the limit breaks the stream, even behind a message not taken yet.
  tcp::FrameDecoder decoder;
  std::vector<std::uint8_t> bad;
  tcp::AppendFrame(bad, a);
  const std::uint8_t length[] = {0x01, 0x00, 0x01, 0x00};  // 65,537
  bad.insert(bad.end(), std::begin(length), std::end(length));
  EXPECT_FALSE(decoder.Feed(bad));
  EXPECT_TRUE(decoder.broken());
  // The complete frame in front of the bad length is given up too.
  EXPECT_FALSE(decoder.Next());
}

TEST(BusTcpFrames, BlockingFramesAndTheCookie) {
  Pair pair = Connected();
  const std::vector<std::uint8_t> message = {1, 2, 3};
  ASSERT_EQ(tcp::SendFrame(pair.client, message, 1s), Io::Done);
  std::vector<std::uint8_t> got;
  ASSERT_EQ(tcp::ReceiveFrame(pair.server, got, 1s), Io::Done);
  EXPECT_EQ(got, message);
  EXPECT_EQ(tcp::SendFrame(pair.client, std::vector<std::uint8_t>(tcp::kMaxMessage + 1), 1s),
            Io::Failed);
  // Sent raw, as SendFrame refuses such a length itself. Little-endian, it reads 65,537, and the
  // receiver fails on the length without waiting for a body.
  const std::uint8_t tooLong[4] = {0x01, 0x00, 0x01, 0x00};
  ASSERT_EQ(net::SendAll(pair.client, tooLong, 1s), Io::Done);
  EXPECT_EQ(tcp::ReceiveFrame(pair.server, got, 1s), Io::Failed);

  // The listener holds its port for the whole test, so the number keeps the folder apart from that
  // of a run at the same time.
  const auto bus = std::filesystem::temp_directory_path() /
                   ("cs_net_test_" + std::to_string(net::LocalPort(pair.listener)));
  std::filesystem::create_directories(bus);
  EXPECT_FALSE(tcp::ReadCookie(bus));
  tcp::Cookie cookie;
  std::iota(cookie.begin(), cookie.end(), std::uint8_t{0xf0});
  std::ofstream(bus / "cookie", std::ios::binary)
      .write(reinterpret_cast<const char*>(cookie.data()), cookie.size());
  std::ofstream(bus / "x.tcp", std::ios::binary) << net::LocalPort(pair.listener) << "\n";
  ASSERT_EQ(tcp::ReadCookie(bus), cookie);
  // Starts as Failed so that Done must have been written by ConnectEntry.
  Io why = Io::Failed;
  net::Socket entry = tcp::ConnectEntry(bus / "x.tcp", cookie, 2s, &why);
  EXPECT_EQ(why, Io::Done);
  ASSERT_EQ(net::WaitReadable(pair.listener, 2s), Io::Done);
  // The second connection on this listener, made by ConnectEntry from the port in x.tcp. The
  // cookie comes first on it, as plain bytes without a frame length.
  net::Socket accepted = net::Accept(pair.listener);
  tcp::Cookie sent;
  ASSERT_EQ(net::ReceiveExact(accepted, sent, 2s), Io::Done);
  EXPECT_EQ(sent, cookie);
  EXPECT_FALSE(tcp::ConnectEntry(bus / "missing.tcp", cookie, 1s, &why).valid());
  EXPECT_EQ(why, Io::Failed);
  std::filesystem::remove_all(bus);
}

}  // namespace
