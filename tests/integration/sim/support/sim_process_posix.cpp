// The simulator on Linux: a child process, its Unix-domain control socket and HID sockets.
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
#include <stdexcept>

// Handed to posix_spawn, so the simulator inherits this process's variables, those set through
// SetVariable included.
extern char** environ;

namespace simtest {

namespace {

// Returns a connected descriptor that the caller must close, or -1 on any failure. SOCK_CLOEXEC
// keeps programs started later from holding the connection open.
int ConnectUnix(const std::string& path, int type) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating null must both fit in sun_path.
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

void SimProcess::Launch(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args{STATION_SIM_PATH, "--bus", bus_};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // argv points into the strings of args, so args must be complete before the pointers are taken
  // and stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start station-sim");
  }
  process_ = pid;
  const bool reader = std::find(extraArgs.begin(), extraArgs.end(), "--no-reader") == extraArgs.end();
  const std::string product =
      std::find(extraArgs.begin(), extraArgs.end(), "5689") != extraArgs.end() ? "5689" : "5678";
  // Both conditions are polled because the simulator creates its entries some time after the spawn
  // returns. A failed connect leaves control_ invalid and is tried again on the next poll.
  const bool up = WaitFor([&] {
    if (reader && !EntryServed(HidPath(product.c_str()))) return false;
    if (!control_.valid()) control_ = platform::net::Socket(ConnectUnix(bus_ + "/control", SOCK_STREAM));
    return control_.valid();
  });
  if (!up) throw std::runtime_error("station-sim did not come up on " + bus_);
}

std::string SimProcess::Control(const std::string& line) {
  if (!control_.valid()) return "";
  const auto control = static_cast<int>(control_.native());
  const std::string text = line + "\n";
  // MSG_NOSIGNAL turns a write to a simulator that has gone into an error; otherwise SIGPIPE would
  // end the test program.
  if (::send(control, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
    return "";
  }
  std::size_t end;
  // Bytes past the newline stay in pending_ for the next call: if "ok\nok 2\n" arrives, this call
  // returns "ok" and keeps "ok 2\n". The 10 second limit applies to each wait for more bytes.
  while ((end = pending_.find('\n')) == std::string::npos) {
    pollfd fd{control, POLLIN, 0};
    if (::poll(&fd, 1, 10000) <= 0) return "";
    char buffer[4096];
    const auto n = ::recv(control, buffer, sizeof buffer, 0);
    if (n <= 0) return "";
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  std::string answer = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  return answer;
}

int SimProcess::Stop() {
  control_.Close();
  // Makes a second call harmless, as when the destructor runs after a test has already called
  // Stop.
  if (process_ < 0) return -1;
  const auto pid = static_cast<pid_t>(process_);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Once waitpid has reaped the child its pid may be reused, so it must not be signalled again.
  process_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SOCK_SEQPACKET keeps message boundaries, so one send carries one report and one recv takes one.
HidConnection::HidConnection(const std::string& path)
    : socket_(ConnectUnix(path, SOCK_SEQPACKET)) {}

HidConnection::~HidConnection() = default;

bool HidConnection::Send(const Report& report) {
  return socket_.valid() && ::send(static_cast<int>(socket_.native()), report.data(), report.size(),
                                   MSG_NOSIGNAL) == static_cast<ssize_t>(report.size());
}

std::optional<Report> HidConnection::Receive(int timeoutMs) {
  if (!socket_.valid()) return std::nullopt;
  pollfd fd{static_cast<int>(socket_.native()), POLLIN, 0};
  if (::poll(&fd, 1, timeoutMs) <= 0) return std::nullopt;
  Report report{};
  const auto n = ::recv(static_cast<int>(socket_.native()), report.data(), report.size(), 0);
  // A closed connection gives 0 and an error -1; both end here, as does a message shorter than 65
  // bytes.
  if (n != static_cast<ssize_t>(report.size())) return std::nullopt;
  return report;
}

std::string SimProgram() { return std::string("'") + STATION_SIM_PATH + "'"; }

}  // namespace simtest
