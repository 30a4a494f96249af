// The simulator under Windows: station-sim.exe started with CreateProcess, its control
// line and HID devices reached over the bus's loopback TCP form (the cookie first, then
// each message behind its 32-bit little-endian length).
#include "sim_process.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace simtest {

namespace {

namespace fs = std::filesystem;

constexpr std::intptr_t kNone = -1;

bool SocketsReady() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The port a .tcp file names, or 0.
unsigned short PortOf(const fs::path& file) {
  const std::string text = ReadFile(file);
  unsigned long port = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    port = port * 10 + static_cast<unsigned long>(text[digits++] - '0');
    if (port > 65535) return 0;
  }
  return digits > 0 ? static_cast<unsigned short>(port) : 0;
}

bool SendAll(SOCKET s, const char* data, std::size_t size) {
  while (size > 0) {
    const int sent = ::send(s, data, static_cast<int>(size), 0);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool ReceiveAll(SOCKET s, char* data, std::size_t size) {
  while (size > 0) {
    const int got = ::recv(s, data, static_cast<int>(size), 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool Readable(SOCKET s, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  return ::select(0, &set, nullptr, nullptr, &wait) == 1;
}

// A connection to the entry whose .tcp file is `tcpFile`, the bus's cookie already sent.
std::intptr_t ConnectEntry(const fs::path& tcpFile, const fs::path& busDir) {
  const unsigned short port = PortOf(tcpFile);
  const std::string cookie = ReadFile(busDir / "cookie");
  if (!SocketsReady() || port == 0 || cookie.size() != 16) return kNone;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kNone;
  // Programs this test starts must not hold the connection open.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !SendAll(s, cookie.data(), cookie.size())) {
    ::closesocket(s);
    return kNone;
  }
  return static_cast<std::intptr_t>(s);
}

SOCKET AsSocket(std::intptr_t s) { return static_cast<SOCKET>(s); }

// The job that ends every simulator this program starts when the program ends, however.
HANDLE SimulatorJob() {
  static const HANDLE job = [] {
    HANDLE created = ::CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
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
  const bool up = WaitFor([&] {
    if (reader && !EntryServed(HidPath(product.c_str()))) return false;
    if (control_ == kNone) control_ = ConnectEntry(fs::path(bus_) / "control.tcp", bus_);
    return control_ != kNone;
  }, std::chrono::seconds(30));
  if (!up) throw std::runtime_error("station-sim did not come up on " + bus_);
}

std::string SimProcess::Control(const std::string& line) {
  if (control_ == kNone) return "";
  const SOCKET control = AsSocket(control_);
  const std::string text = line + "\n";
  if (!SendAll(control, text.data(), text.size())) return "";
  std::size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    if (!Readable(control, 10000)) return "";
    char buffer[4096];
    const int n = ::recv(control, buffer, sizeof buffer, 0);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  std::string answer = pending_.substr(0, end);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  pending_.erase(0, end + 1);
  return answer;
}

int SimProcess::Stop() {
  if (control_ != kNone) ::closesocket(AsSocket(control_));
  control_ = kNone;
  if (process_ == kNone) return -1;
  const HANDLE process = reinterpret_cast<HANDLE>(process_);
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, INFINITE);
  ::CloseHandle(process);
  process_ = kNone;
  // A simulator that ends removes its .tcp files; a terminated one cannot, so its entries
  // go here, as a next simulator or library on this folder expects.
  std::error_code ec;
  for (fs::recursive_directory_iterator it(bus_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".tcp") fs::remove(it->path(), ec);
  }
  return -1;
}

HidConnection::HidConnection(const std::string& path)
    : fd_(ConnectEntry(path + ".tcp", fs::path(path).parent_path().parent_path())) {}

HidConnection::~HidConnection() {
  if (fd_ != kNone) ::closesocket(AsSocket(fd_));
}

bool HidConnection::Send(const Report& report) {
  if (fd_ == kNone) return false;
  char message[4 + sizeof(Report)] = {static_cast<char>(report.size()), 0, 0, 0};
  std::memcpy(message + 4, report.data(), report.size());
  return SendAll(AsSocket(fd_), message, sizeof message);
}

std::optional<Report> HidConnection::Receive(int timeoutMs) {
  if (fd_ == kNone || !Readable(AsSocket(fd_), timeoutMs)) return std::nullopt;
  unsigned char length[4] = {};
  Report report{};
  if (!ReceiveAll(AsSocket(fd_), reinterpret_cast<char*>(length), sizeof length)) return std::nullopt;
  const unsigned long size = length[0] | length[1] << 8 | length[2] << 16 |
                             static_cast<unsigned long>(length[3]) << 24;
  if (size != report.size()) return std::nullopt;
  if (!ReceiveAll(AsSocket(fd_), reinterpret_cast<char*>(report.data()), report.size())) {
    return std::nullopt;
  }
  return report;
}

std::string SimProgram() { return Quoted(STATION_SIM_PATH); }

}  // namespace simtest
