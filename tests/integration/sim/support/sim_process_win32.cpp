// The simulator under Windows: station-sim.exe started with CreateProcess, its control
// line and HID devices reached over the bus's loopback TCP form (the cookie first, then
// each message behind its 32-bit little-endian length).
#include "sim_process.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/bus_tcp.h"

namespace simtest {

namespace {

namespace fs = std::filesystem;
namespace net = platform::net;
namespace bus_tcp = platform::bus_tcp;

constexpr std::chrono::seconds kWait{10};

// A connection to the entry whose .tcp file is `tcpFile`, the bus's cookie already sent.
net::Socket ConnectEntry(const fs::path& tcpFile, const fs::path& busDir) {
  const auto cookie = bus_tcp::ReadCookie(busDir);
  if (!cookie) return {};
  net::Socket socket = bus_tcp::ConnectEntry(tcpFile, *cookie, kWait);
  // Programs this test starts must not hold the connection open.
  if (socket.valid()) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket.native()), HANDLE_FLAG_INHERIT, 0);
  }
  return socket;
}

// The job that ends every simulator this program starts when the program ends, however.
// What a simulator starts in turn stays out of it: under Wine that can be the desktop
// process every program of the session shares, and ending it would hang the others.
HANDLE SimulatorJob() {
  static const HANDLE job = [] {
    HANDLE created = ::CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (created != nullptr) {
      ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return created;
  }();
  return job;
}

}  // namespace

void SimProcess::Launch(const std::vector<std::string>& extraArgs) {
  std::string line = Quoted(STATION_SIM_PATH) + " --bus " + Quoted(bus_);
  for (const auto& arg : extraArgs) line += " " + Quoted(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process)) {
    throw std::runtime_error("cannot start station-sim: " + line);
  }
  if (HANDLE job = SimulatorJob()) ::AssignProcessToJobObject(job, process.hProcess);
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  process_ = reinterpret_cast<std::intptr_t>(process.hProcess);

  const bool reader = std::find(extraArgs.begin(), extraArgs.end(), "--no-reader") == extraArgs.end();
  const std::string product =
      std::find(extraArgs.begin(), extraArgs.end(), "5689") != extraArgs.end() ? "5689" : "5678";
  bool ended = false;
  const bool up = WaitFor([&] {
    ended = ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    if (ended) return true;
    if (reader && !EntryServed(HidPath(product.c_str()))) return false;
    if (!control_.valid()) control_ = ConnectEntry(fs::path(bus_) / "control.tcp", bus_);
    return control_.valid();
  }, std::chrono::seconds(30));
  if (!up || ended) throw std::runtime_error("station-sim did not come up on " + bus_);
}

std::string SimProcess::Control(const std::string& line) {
  if (!control_.valid()) return "";
  const std::string text = line + "\n";
  if (net::SendAll(control_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                   kWait) != net::Io::Done) {
    return "";
  }
  std::size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    std::uint8_t buffer[4096];
    const net::Some got = net::ReceiveSome(control_, buffer, kWait);
    if (got.io != net::Io::Done) return "";
    pending_.append(reinterpret_cast<const char*>(buffer), got.count);
  }
  std::string answer = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return answer;
}

int SimProcess::Stop() {
  if (process_ == -1) {
    control_.Close();
    return -1;
  }
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
  // The control command ends the simulator as a signal does on Linux; one that does not
  // end in time is terminated.
  const bool asked = Control("shutdown").rfind("ok", 0) == 0;
  control_.Close();
  DWORD code = 0;
  const bool ended = asked && ::WaitForSingleObject(process, 10000) == WAIT_OBJECT_0 &&
                     ::GetExitCodeProcess(process, &code);
  if (!ended) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
    // A terminated simulator leaves its .tcp files behind; they go here, as a next
    // simulator or library on this folder expects.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(bus_, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".tcp") fs::remove(it->path(), ec);
    }
  }
  ::CloseHandle(process);
  process_ = -1;
  return ended ? static_cast<int>(code) : -1;
}

HidConnection::HidConnection(const std::string& path)
    : socket_(ConnectEntry(path + ".tcp", fs::path(path).parent_path().parent_path())) {}

HidConnection::~HidConnection() = default;

bool HidConnection::Send(const Report& report) {
  return socket_.valid() && bus_tcp::SendFrame(socket_, report, kWait) == net::Io::Done;
}

std::optional<Report> HidConnection::Receive(int timeoutMs) {
  if (!socket_.valid()) return std::nullopt;
  std::vector<std::uint8_t> message;
  if (bus_tcp::ReceiveFrame(socket_, message, std::chrono::milliseconds(timeoutMs)) != net::Io::Done ||
      message.size() != sizeof(Report)) {
    return std::nullopt;
  }
  Report report;
  std::copy(message.begin(), message.end(), report.begin());
  return report;
}

std::string SimProgram() { return Quoted(STATION_SIM_PATH); }

}  // namespace simtest
