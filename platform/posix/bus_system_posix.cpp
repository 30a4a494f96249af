// The bus client on Linux: both forms of an entry, the socket file first.
#include "bus_system.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "channel.h"
#include "unix_channel_posix.h"

namespace platform::vbus {

std::optional<std::string> BusVariable() {
  const char* value = std::getenv("CARDSTATION_VBUS");
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool SocketFormServed() { return true; }

bool IsSocketFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool MoveOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// The kernel copies the bytes out through a pipe: memory that is not mapped fails that
// copy rather than faulting.
bool CopyFromAnyAddress(const void* from, void* to, std::size_t size) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const auto count = static_cast<ssize_t>(size);
  const bool copied = ::write(ends[1], from, size) == count && ::read(ends[0], to, size) == count;
  ::close(ends[0]);
  ::close(ends[1]);
  return copied;
}

char OtherSeparator() { return '\0'; }

std::unique_ptr<Channel> Connect(const std::string& path, const std::string& busRoot) {
  // A socket file left behind by a server that died does not hide a live TCP form.
  if (IsSocketFile(path))
    if (auto channel = ConnectUnix(path)) return channel;
  return ConnectTcp(path, busRoot);
}

}  // namespace platform::vbus
