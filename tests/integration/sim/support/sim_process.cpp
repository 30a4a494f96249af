#include "sim_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace simtest {

namespace {

int ConnectUnix(const std::string& path, int type) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

SimProcess::SimProcess(std::vector<std::string> extraArgs) {
  char pattern[] = "/tmp/cs-sim-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  bus_ = pattern;
  Launch(extraArgs);
}

SimProcess::SimProcess(std::vector<std::string> extraArgs, std::string busDir)
    : bus_(std::move(busDir)), ownsBus_(false) {
  Launch(extraArgs);
}

void SimProcess::Launch(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args{STATION_SIM_PATH, "--bus", bus_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start station-sim");
  }
  const bool reader = std::find(extraArgs.begin(), extraArgs.end(), "--no-reader") == extraArgs.end();
  const std::string product =
      std::find(extraArgs.begin(), extraArgs.end(), "5689") != extraArgs.end() ? "5689" : "5678";
  const bool up = WaitFor([&] {
    if (reader && !std::filesystem::exists(HidPath(product.c_str()))) return false;
    if (control_ < 0) control_ = ConnectUnix(bus_ + "/control", SOCK_STREAM);
    return control_ >= 0;
  });
  if (!up) throw std::runtime_error("station-sim did not come up on " + bus_);
}

SimProcess::~SimProcess() {
  Stop();
  std::error_code ec;
  if (ownsBus_) std::filesystem::remove_all(bus_, ec);
}

std::string SimProcess::HidPath(const char* product) const {
  return bus_ + "/hid/1234_" + product;
}

std::string SimProcess::Control(const std::string& line) {
  if (control_ < 0) return "";
  const std::string text = line + "\n";
  if (::send(control_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    return "";
  }
  std::size_t end;
  while ((end = pending_.find('\n')) == std::string::npos) {
    pollfd fd{control_, POLLIN, 0};
    if (::poll(&fd, 1, 10000) <= 0) return "";
    char buffer[4096];
    const auto n = ::recv(control_, buffer, sizeof buffer, 0);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  std::string answer = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return answer;
}

int SimProcess::Stop() {
  if (control_ >= 0) ::close(control_);
  control_ = -1;
  if (pid_ < 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HidConnection::HidConnection(const std::string& path)
    : fd_(ConnectUnix(path, SOCK_SEQPACKET)) {}

HidConnection::~HidConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HidConnection::Send(const Report& report) {
  return fd_ >= 0 && ::send(fd_, report.data(), report.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(report.size());
}

std::optional<Report> HidConnection::Receive(int timeoutMs) {
  if (fd_ < 0) return std::nullopt;
  pollfd fd{fd_, POLLIN, 0};
  if (::poll(&fd, 1, timeoutMs) <= 0) return std::nullopt;
  Report report{};
  const auto n = ::recv(fd_, report.data(), report.size(), 0);
  if (n != static_cast<ssize_t>(report.size())) return std::nullopt;
  return report;
}

std::optional<Report> HidConnection::Exchange(std::uint8_t command, const Bytes& payload) {
  if (!Send(RequestFrame(command, payload))) return std::nullopt;
  for (;;) {
    auto report = Receive();
    if (!report || ((*report)[1] != 0xC7 && (*report)[1] != 0xC8)) return report;
  }
}

Report RequestFrame(std::uint8_t command, const Bytes& payload) {
  Report report{};
  report[1] = 0xA2;
  report[2] = 0x13;
  report[3] = 0xB4;
  const auto length = static_cast<std::uint8_t>(payload.size() + 1);
  report[4] = length;
  report[5] = static_cast<std::uint8_t>(~length);
  report[6] = command;
  unsigned sum = command;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    report[7 + i] = payload[i];
    sum += payload[i];
  }
  report[7 + payload.size()] = static_cast<std::uint8_t>(sum);
  return report;
}

Bytes AnswerData(const Report& answer) {
  const std::size_t c = answer[4];
  if (c < 2 || c > 58) return {};
  return Bytes(answer.begin() + 8, answer.begin() + 6 + static_cast<std::ptrdiff_t>(c));
}

bool AnswerChecks(const Report& answer) {
  const std::size_t c = answer[4];
  if (answer[1] != 0xA2 || answer[2] != 0x13 || answer[3] != 0xB4) return false;
  if (answer[5] != static_cast<std::uint8_t>(~answer[4]) || c < 2 || c > 58) return false;
  unsigned sum = 0;
  for (std::size_t i = 6; i < 6 + c; ++i) sum += answer[i];
  return static_cast<std::uint8_t>(sum) == answer[6 + c];
}

Bytes Hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string ToHex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (auto b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

std::string SimProgram() { return std::string("'") + STATION_SIM_PATH + "'"; }

}  // namespace simtest
