// The simulator's TCP form (station-sim --tcp): port files, the cookie, length framing,
// the HID fan-out rule across both forms, the per-connection report cap, plugging, and
// the control entry over control.tcp. The client side here speaks the wire directly.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/bus_tcp.h"
#include "platform/net.h"
#include "sim_process.h"

using namespace simtest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace net = platform::net;
namespace tcp = platform::bus_tcp;
using net::Io;

namespace {

tcp::Cookie CookieOf(const SimProcess& sim) {
  const auto cookie = tcp::ReadCookie(sim.Bus());
  EXPECT_TRUE(cookie);
  return cookie.value_or(tcp::Cookie{});
}

// A connection to `entry` that has sent `opening` (the cookie, or what a test sends
// instead). `receiveBuffer`: a small socket buffer for a peer that falls behind.
net::Socket Open(const std::string& entry, std::span<const std::uint8_t> opening,
                 int receiveBuffer = 0) {
  const auto port = tcp::ReadPort(entry + ".tcp");
  EXPECT_TRUE(port) << entry;
  if (!port) return {};
  net::Socket socket;
  if (receiveBuffer > 0) {
    // Set before connecting, so the window is small from the start.
    socket = net::Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ::setsockopt(static_cast<int>(socket.native()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                 sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(*port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(static_cast<int>(socket.native()),
                        reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
  } else {
    socket = net::Connect(*port, 2s);
  }
  EXPECT_TRUE(socket.valid()) << entry;
  if (!opening.empty()) {
    EXPECT_EQ(net::SendAll(socket, opening, 2s), Io::Done);
  }
  return socket;
}

bool SendReport(const net::Socket& socket, const Report& report) {
  return tcp::SendFrame(socket, report, 2s) == Io::Done;
}

std::optional<Report> ReceiveReport(const net::Socket& socket, std::chrono::milliseconds limit = 3s) {
  std::vector<std::uint8_t> message;
  if (tcp::ReceiveFrame(socket, message, limit) != Io::Done || message.size() != 65) {
    return std::nullopt;
  }
  Report report;
  std::copy(message.begin(), message.end(), report.begin());
  return report;
}

// Nothing readable arrives and the server has closed the connection.
void ExpectClosedWithoutAByte(const net::Socket& socket, std::chrono::milliseconds limit) {
  std::uint8_t byte;
  const net::Some some = net::ReceiveSome(socket, {&byte, 1}, limit);
  EXPECT_EQ(some.io, Io::Closed) << net::IoName(some.io);
}

// Every report that can be read now, dropped.
void Drain(const net::Socket& socket) {
  while (net::WaitReadable(socket, 0ms) == Io::Done) {
    if (!ReceiveReport(socket, 1s)) return;
  }
}

std::vector<fs::path> PortFiles(const std::string& bus) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(bus)) {
    if (entry.path().extension() == ".tcp") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

int Connections(SimProcess& sim) {
  const std::string status = sim.Control("status");
  const auto at = status.find("connections=");
  return at == std::string::npos ? -1 : std::stoi(status.substr(at + 12));
}

TEST(SimTcp, EveryEntryInBothFormsAPrivateCookieAndNoPortFileLeftAtExit) {
  SimProcess sim({"--tcp", "--ch375"});
  const std::string bus = sim.Bus();
  const char* entries[] = {
      "control", "hid/1234_5678", "ch375/plx0", "printers/Card Printer A/port",
      "printers/Card Printer A/gdi", "printers/Card Printer C/port", "usbprint/usb001",
      "usbprint/usb003"};
  // The endpoints' threads publish their port files as each listener comes up; the
  // control socket that the start waits for may come first.
  EXPECT_TRUE(WaitFor([&] { return PortFiles(bus).size() == 1u + 1 + 1 + 3 * 2 + 3; }, 5s));
  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    EXPECT_TRUE(fs::is_socket(bus + "/" + entry));
    EXPECT_TRUE(tcp::ReadPort(bus + "/" + entry + ".tcp"));
  }
  EXPECT_EQ(PortFiles(bus).size(), 1u + 1 + 1 + 3 * 2 + 3);
  struct stat info {};
  ASSERT_EQ(::stat((bus + "/cookie").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::file_size(bus + "/cookie"), tcp::kCookieSize);
  for (const auto& file : fs::directory_iterator(bus)) {
    EXPECT_EQ(file.path().filename().string().find(".tmp"), std::string::npos) << file.path();
  }
  // The HID entry answers over TCP as over its socket.
  const tcp::Cookie cookie = CookieOf(sim);
  net::Socket hid = Open(bus + "/hid/1234_5678", cookie);
  ASSERT_TRUE(SendReport(hid, RequestFrame(0x01, {})));
  const auto answer = ReceiveReport(hid);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(AnswerChecks(*answer));
  EXPECT_EQ((*answer)[6], 0x01);

  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_TRUE(PortFiles(bus).empty());
  ExpectClosedWithoutAByte(hid, 2s);
}

TEST(SimTcp, ASecondSimulatorOnTheFolderKeepsTheCookie) {
  char pattern[] = "/tmp/cs-sim-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const std::string bus = pattern;
  const tcp::Cookie mine{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::ofstream(bus + "/cookie", std::ios::binary)
      .write(reinterpret_cast<const char*>(mine.data()), mine.size());
  {
    SimProcess sim({"--tcp"}, bus);
    EXPECT_EQ(tcp::ReadCookie(bus), mine);
    net::Socket hid = Open(bus + "/hid/1234_5678", mine);
    ASSERT_TRUE(SendReport(hid, RequestFrame(0x01, {})));
    EXPECT_TRUE(ReceiveReport(hid));
  }
  fs::remove_all(bus);
}

TEST(SimTcp, AWrongMissingOrLateCookieIsClosedWithoutAByte) {
  SimProcess sim({"--tcp"});
  const std::string hidPath = sim.Bus() + "/hid/1234_5678";
  tcp::Cookie wrong = CookieOf(sim);
  wrong[15] ^= 1;
  const tcp::Cookie right = CookieOf(sim);
  net::Socket good = Open(hidPath, right);
  net::Socket badCookie = Open(hidPath, wrong);
  net::Socket silent = Open(hidPath, {});
  net::Socket shortCookie = Open(hidPath, std::span(right).first(15));
  // A wrong cookie with a request behind it: no answer, no report.
  net::Socket wrongThenRequest = Open(hidPath, wrong);
  SendReport(wrongThenRequest, RequestFrame(0x01, {}));
  // The good one sees the card move; none of the others gets a byte of it.
  // The two with a wrong cookie go at once; the other three wait.
  ASSERT_TRUE(WaitFor([&] { return Connections(sim) == 3; }));
  ASSERT_EQ(sim.Control("m1 remove").rfind("ok", 0), 0u);
  const auto moved = ReceiveReport(good);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)[1], 0xC8);
  ExpectClosedWithoutAByte(badCookie, 2s);
  ExpectClosedWithoutAByte(wrongThenRequest, 2s);
  // Not within the 5 s the server gives.
  const auto start = std::chrono::steady_clock::now();
  ExpectClosedWithoutAByte(silent, 8s);
  ExpectClosedWithoutAByte(shortCookie, 2s);
  EXPECT_GT(std::chrono::steady_clock::now() - start, 3s) << "closed long before its time";
  ASSERT_TRUE(SendReport(good, RequestFrame(0x01, {})));
  EXPECT_TRUE(ReceiveReport(good));
}

TEST(SimTcp, BadFramesEndOnlyTheirOwnConnection) {
  SimProcess sim({"--tcp", "--ch375"});
  const tcp::Cookie cookie = CookieOf(sim);
  struct Case {
    const char* name;
    const char* entry;
    std::vector<std::uint8_t> bytes;  // after the cookie
    bool closes;
  };
  const std::vector<std::uint8_t> tooLong = {0x01, 0x00, 0x01, 0x00};       // 65,537
  std::vector<std::uint8_t> cut = {65, 0, 0, 0, 0x00, 0xA2, 0x13};          // 3 of 65
  std::vector<std::uint8_t> atLimit = {0x00, 0x00, 0x01, 0x00};             // 65,536
  atLimit.resize(4 + tcp::kMaxMessage, 0);
  const std::vector<std::uint8_t> empty = {0, 0, 0, 0};
  const Case cases[] = {
      {"hid: length above the limit", "hid/1234_5678", tooLong, true},
      {"ch375: length above the limit", "ch375/plx0", tooLong, true},
      {"port: length above the limit", "printers/Card Printer A/port", tooLong, true},
      {"hid: a message of no bytes is no report", "hid/1234_5678", empty, false},
      {"hid: 65,536 bytes is no report", "hid/1234_5678", atLimit, false},
      {"port: 65,536 bytes is a name too long", "printers/Card Printer A/port", atLimit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string entry = sim.Bus() + "/" + c.entry;
    net::Socket socket = Open(entry, cookie);
    ASSERT_EQ(net::SendAll(socket, c.bytes, 2s), Io::Done);
    if (c.closes) {
      ExpectClosedWithoutAByte(socket, 2s);
    } else if (std::string(c.entry).find("port") != std::string::npos) {
      std::vector<std::uint8_t> answer;
      ASSERT_EQ(tcp::ReceiveFrame(socket, answer, 2s), Io::Done);
      ASSERT_GE(answer.size(), 4u);
      EXPECT_EQ(answer[0], 206);  // the file name is too long
    } else {
      EXPECT_EQ(net::WaitReadable(socket, 200ms), Io::TimedOut);
    }
  }
  // A peer that goes in the middle of a message costs the others nothing.
  {
    net::Socket socket = Open(sim.Bus() + "/hid/1234_5678", cookie);
    ASSERT_EQ(net::SendAll(socket, cut, 2s), Io::Done);
  }
  net::Socket hid = Open(sim.Bus() + "/hid/1234_5678", cookie);
  ASSERT_TRUE(SendReport(hid, RequestFrame(0x01, {})));
  const auto answer = ReceiveReport(hid);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[6], 0x01);
  EXPECT_TRUE(WaitFor([&] { return Connections(sim) == 1; }));
}

// What a reader link's guard relies on: once a program has seen the answer to its
// request, every other connection of the device holds that answer too, so a program
// that drops what it can read before its own request never meets it afterwards. As a
// library does, each program reads on one connection and writes on another, opened
// right after it.
class Program {
 public:
  Program(bool tcp, const std::string& path, const tcp::Cookie& cookie)
      : tcp_(tcp), readSocket_(tcp ? "" : path), writeSocket_(tcp ? "" : path) {
    if (tcp) {
      read_ = Open(path, cookie);
      write_ = Open(path, cookie);
    }
  }
  bool Send(const Report& report) {
    return tcp_ ? SendReport(write_, report) : writeSocket_.Send(report);
  }
  std::optional<Report> Receive() { return tcp_ ? ReceiveReport(read_) : readSocket_.Receive(); }
  void DropReadable() {
    if (tcp_) {
      Drain(read_);
    } else {
      while (readSocket_.Receive(0)) {
      }
    }
  }

 private:
  bool tcp_;
  HidConnection readSocket_, writeSocket_;  // connected in the socket form only
  net::Socket read_, write_;
};

TEST(SimTcp, AnAnswerSeenByItsAskerIsAlreadyWithEveryOtherConnection) {
  SimProcess sim({"--tcp"});
  const std::string hidPath = sim.Bus() + "/hid/1234_5678";
  const tcp::Cookie cookie = CookieOf(sim);
  const std::pair<bool, bool> pairs[] = {{false, true}, {true, true}, {true, false}};
  for (const auto& [firstTcp, secondTcp] : pairs) {
    SCOPED_TRACE(std::string(firstTcp ? "tcp" : "socket") + " and " + (secondTcp ? "tcp" : "socket"));
    ASSERT_TRUE(WaitFor([&] { return Connections(sim) == 0; }));
    Program first(firstTcp, hidPath, cookie), second(secondTcp, hidPath, cookie);
    net::Socket idle = Open(hidPath, cookie);
    ASSERT_TRUE(WaitFor([&] { return Connections(sim) == 5; }));
    int stale = 0;
    for (int i = 0; i < 300; ++i) {
      // Turn by turn, each with a command of its own: the next report after a request
      // is its answer.
      Program& asker = i % 2 ? second : first;
      const std::uint8_t command = i % 2 ? 0x02 : 0x01;
      asker.DropReadable();
      ASSERT_TRUE(asker.Send(command == 0x02 ? RequestFrame(0x02, {0x01, 0x00}) : RequestFrame(0x01, {})));
      const auto next = asker.Receive();
      ASSERT_TRUE(next);
      if ((*next)[6] != command) ++stale;
    }
    EXPECT_EQ(stale, 0) << "an older answer came after a request";
  }
}

TEST(SimTcp, APeerThatDoesNotReadKeepsWholeReportsAndLosesThoseBeyondItsQueue) {
  SimProcess sim({"--tcp"});
  const std::string hidPath = sim.Bus() + "/hid/1234_5678";
  const tcp::Cookie cookie = CookieOf(sim);
  net::Socket reader = Open(hidPath, cookie);
  net::Socket behind = Open(hidPath, cookie, 4096);
  ASSERT_TRUE(WaitFor([&] { return Connections(sim) == 2; }));
  constexpr int kReports = 5000;
  for (int i = 0; i < kReports; ++i) {
    ASSERT_TRUE(SendReport(reader, RequestFrame(0x02, {0x01, 0x00})));
    const auto answer = ReceiveReport(reader);
    ASSERT_TRUE(answer) << i;
    ASSERT_EQ((*answer)[6], 0x02);
  }
  // What reaches the slow peer now is whole reports only, far fewer than were sent.
  int got = 0;
  while (auto report = ReceiveReport(behind, 300ms)) {
    ASSERT_TRUE(AnswerChecks(*report)) << "report " << got;
    ++got;
  }
  EXPECT_GT(got, 64);
  EXPECT_LT(got, kReports);
  // It is still served as any other once it reads.
  ASSERT_TRUE(SendReport(behind, RequestFrame(0x01, {})));
  const auto answer = ReceiveReport(behind);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[6], 0x01);
}

TEST(SimTcp, PortFilesFollowPluggingAndAConnectionWorksAsSoonAsOneIsThere) {
  SimProcess sim({"--tcp"});
  const std::string hidPath = sim.Bus() + "/hid/1234_5678";
  const tcp::Cookie cookie = CookieOf(sim);
  net::Socket hid = Open(hidPath, cookie);
  ASSERT_TRUE(WaitFor([&] { return Connections(sim) == 1; }));
  EXPECT_EQ(sim.Control("reader unplug"), "ok unplugged");
  EXPECT_FALSE(fs::exists(hidPath + ".tcp"));
  ExpectClosedWithoutAByte(hid, 2s);

  std::atomic<bool> connected{false};
  std::thread watcher([&] {
    // The moment the file is there, its port takes the connection and the cookie.
    if (!WaitFor([&] { return fs::exists(hidPath + ".tcp"); })) return;
    net::Io why = Io::Failed;
    net::Socket first = tcp::ConnectEntry(hidPath + ".tcp", cookie, 1s, &why);
    connected = first.valid() && SendReport(first, RequestFrame(0x01, {})) &&
                ReceiveReport(first).has_value();
  });
  EXPECT_EQ(sim.Control("reader plug"), "ok plugged");
  watcher.join();
  EXPECT_TRUE(connected);

  // A printer queue removed takes its port files with it, at once.
  const std::string port = sim.Bus() + "/printers/Card Printer B/port";
  ASSERT_TRUE(fs::exists(port + ".tcp"));
  net::Socket queue = Open(port, cookie);
  EXPECT_EQ(sim.Control("printer remove Card Printer B").rfind("ok", 0), 0u);
  EXPECT_FALSE(fs::exists(port + ".tcp"));
  EXPECT_FALSE(fs::exists(sim.Bus() + "/printers/Card Printer B/gdi.tcp"));
  ExpectClosedWithoutAByte(queue, 2s);
}

TEST(SimTcp, ControlOverControlTcp) {
  SimProcess sim({"--tcp"});
  const tcp::Cookie cookie = CookieOf(sim);
  net::Socket control = Open(sim.Bus() + "/control", cookie);
  // Lines unframed, and two in one send.
  const std::string lines = "ping\r\nstatus\n";
  ASSERT_EQ(net::SendAll(control, {reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()}, 2s),
            Io::Done);
  std::string got;
  while (std::count(got.begin(), got.end(), '\n') < 2) {
    std::uint8_t buffer[512];
    const net::Some some = net::ReceiveSome(control, buffer, 3s);
    ASSERT_EQ(some.io, Io::Done);
    got.append(reinterpret_cast<const char*>(buffer), some.count);
  }
  EXPECT_EQ(got.rfind("ok", 0), 0u) << got;
  EXPECT_NE(got.find("\nok reader=plugged"), std::string::npos) << got;

  // station-sim ctl takes control.tcp when the control socket is not there.
  fs::remove(sim.Bus() + "/control");
  const CommandRun run = RunCommand(SimProgram() + " ctl --bus '" + sim.Bus() + "' reader unplug");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "ok unplugged\n");
  EXPECT_FALSE(fs::exists(sim.Bus() + "/hid/1234_5678.tcp"));
  // Without the cookie the control entry says nothing either.
  net::Socket stranger = Open(sim.Bus() + "/control", std::span(cookie).first(0));
  const std::string ping = "ping\n";
  net::SendAll(stranger, {reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size()}, 1s);
  ExpectClosedWithoutAByte(stranger, 8s);
}

}  // namespace
