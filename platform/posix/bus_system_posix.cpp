// The bus client on Linux: both forms of an entry, the socket file first.
#include "bus_system.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <dirent.h>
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

// One pass of readdir, whose entries carry their kind on the file systems a bus lives on;
// only where one does not (DT_UNKNOWN) is the name looked at. A device list is made on
// every open, so it takes the fewest system calls it can.
std::vector<ListedName> ListFolder(const std::string& folder) {
  std::vector<ListedName> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool socket = entry->d_type == DT_SOCK;
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      socket = S_ISSOCK(info.st_mode);
      regular = S_ISREG(info.st_mode);
    }
    names.push_back({std::string(name), socket    ? ListedName::Kind::kSocket
                                        : regular ? ListedName::Kind::kRegular
                                                  : ListedName::Kind::kOther});
  }
  ::closedir(dir);
  return names;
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
  // The socket file when one listens there (a connect to anything else fails at once); a
  // socket file left behind by a server that died does not hide a live TCP form.
  if (auto channel = ConnectUnix(path)) return channel;
  return ConnectTcp(path, busRoot);
}

}  // namespace platform::vbus
