/*
 * Starts the simulator program as a child process on a bus folder of its own and talks to it over
 * TCP as a client would. The test waits for the port files that show it is up, reads the cookie
 * from the folder, then uses one control connection for text commands and another for framed
 * reader reports. The steps share the running process and its request count, so their order
 * matters: one good request, the count, a connection with a wrong cookie, and the shutdown last.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/bus_tcp.h"
#include "platform/net.h"

namespace {

namespace fs = std::filesystem;
namespace net = platform::net;
namespace tcp = platform::bus_tcp;
using namespace std::chrono_literals;

// The condition is tried before the clock is looked at, so it runs at least once even with a limit
// of zero; after that it is polled about every 20 ms.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The simulator beside this test program, on `bus`.
class SimExe {
 public:
  explicit SimExe(const fs::path& bus) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path program = fs::path(self).parent_path() / "station-sim.exe";
    // Both paths are quoted because either may contain spaces. CreateProcessW may write to its
    // command line, hence a modifiable string.
    std::wstring command = L"\"" + program.wstring() + L"\" --bus \"" + bus.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, nullptr, &startup, &process_) != 0;
    if (started_) ::CloseHandle(process_.hThread);
  }
  ~SimExe() {
    if (!started_) return;
    // A wait of zero only asks whether the process still runs, as it can when a failed ASSERT left
    // the test before the shutdown command.
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_.hProcess, 1);
    }
    ::CloseHandle(process_.hProcess);
  }
  bool started() const { return started_; }
  // Its exit code once it ended within `limit`; nullopt when it is still running.
  std::optional<DWORD> Ended(std::chrono::milliseconds limit) {
    if (::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

std::string Ask(const net::Socket& control, const std::string& line) {
  const std::string text = line + "\n";
  if (net::SendAll(control, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 5s) !=
      net::Io::Done) {
    return "";
  }
  std::string answer;
  // TCP may deliver the answer in pieces, so reading goes on until a newline. If the connection
  // ends or times out first, the part received so far is returned.
  while (answer.find('\n') == std::string::npos) {
    std::uint8_t buffer[256];
    const net::Some some = net::ReceiveSome(control, buffer, 10s);
    if (some.io != net::Io::Done) return answer;
    answer.append(reinterpret_cast<const char*>(buffer), some.count);
  }
  return answer.substr(0, answer.find('\n'));
}

// The reader's status command as one 65-byte output report.
std::vector<std::uint8_t> StatusRequest() {
  std::vector<std::uint8_t> report(65, 0);
  const std::uint8_t frame[] = {0x00, 0xA2, 0x13, 0xB4, 0x01, 0xFE, 0x01, 0x01};
  std::copy(std::begin(frame), std::end(frame), report.begin());
  return report;
}

std::size_t PortFiles(const fs::path& bus) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(bus)) {
    count += entry.path().extension() == ".tcp";
  }
  return count;
}

TEST(StationSimExe, ServesTheTcpFormOnAWindowsPathAndCleansUpWhenItStops) {
  const fs::path bus = fs::temp_directory_path() / ("cs-sim-exe-" + std::to_string(::GetCurrentProcessId()));
  fs::remove_all(bus);
  {
    // The inner block makes the simulator's destructor run before the folder is removed.
    SimExe sim(bus);
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(WaitFor([&] {
      return fs::exists(bus / "control.tcp") && fs::exists(bus / "hid" / "1234_5678.tcp");
    })) << "station-sim.exe did not come up on " << bus.string();
    EXPECT_FALSE(fs::exists(bus / "control")) << "no socket form here";
    EXPECT_TRUE(fs::exists(bus / "printers" / "Card Printer A" / "port.tcp"));
    EXPECT_TRUE(fs::exists(bus / "usbprint" / "usb001.tcp"));
    const auto cookie = tcp::ReadCookie(bus);
    ASSERT_TRUE(cookie);

    net::Io why = net::Io::Failed;
    net::Socket control = tcp::ConnectEntry(bus / "control.tcp", *cookie, 5s, &why);
    ASSERT_TRUE(control.valid()) << net::IoName(why);
    EXPECT_EQ(Ask(control, "ping").rfind("ok", 0), 0u);

    net::Socket hid = tcp::ConnectEntry(bus / "hid" / "1234_5678.tcp", *cookie, 5s, &why);
    ASSERT_TRUE(hid.valid()) << net::IoName(why);
    ASSERT_EQ(tcp::SendFrame(hid, StatusRequest(), 5s), net::Io::Done);
    std::vector<std::uint8_t> answer;
    ASSERT_EQ(tcp::ReceiveFrame(hid, answer, 10s), net::Io::Done);
    ASSERT_EQ(answer.size(), 65u);
    EXPECT_EQ(answer[1], 0xA2);
    EXPECT_EQ(answer[6], 0x01);  // the status command's answer
    EXPECT_EQ(answer[7], 0x00);  // ok
    // Must come before the next connection sends its request, while exactly one has been made.
    EXPECT_NE(Ask(control, "status").find("requests=1"), std::string::npos);

    // A wrong cookie gets nothing but the end of the connection.
    tcp::Cookie wrong = *cookie;
    // Flipping a whole byte guarantees a difference from the real cookie, whatever its value.
    wrong[0] ^= 0xff;
    net::Socket stranger = tcp::ConnectEntry(bus / "hid" / "1234_5678.tcp", wrong, 5s, &why);
    ASSERT_TRUE(stranger.valid());
    // The result is ignored since the simulator may already have closed its end; the read below is
    // what decides.
    tcp::SendFrame(stranger, StatusRequest(), 5s);
    std::uint8_t byte;
    EXPECT_EQ(net::ReceiveSome(stranger, {&byte, 1}, 10s).io, net::Io::Closed);

    EXPECT_EQ(Ask(control, "shutdown"), "ok stopping");
    EXPECT_EQ(sim.Ended(20s), DWORD{0});
    // Counted only after the process has ended, since the port files are expected to go as it
    // stops.
    EXPECT_EQ(PortFiles(bus), 0u);
  }
  fs::remove_all(bus);
}

}  // namespace
