// What the shared bus client needs of the operating system beyond the standard library,
// one small definition per platform (platform/posix, platform/win32).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::vbus {

// The value of CARDSTATION_VBUS as UTF-8; nullopt when unset or empty.
std::optional<std::string> BusVariable();

// One name in a folder and what it is, as far as the bus cares (a link is neither a
// socket file nor a regular file, whatever it points to).
struct ListedName {
  enum class Kind { kSocket, kRegular, kOther };
  std::string name;
  Kind kind = Kind::kOther;
};

// The names in `folder` (UTF-8), "." and ".." left out, in the system's own order; none
// when it cannot be read. Each is read as it is now (a device list must show a device
// plugged in or out the moment before); where the system's listing carries the kind, no
// further look is taken. A platform whose client does not speak the socket form (Windows)
// reports no socket files.
std::vector<ListedName> ListFolder(const std::string& folder);

// Moves `from` over `to` in one step, replacing what is there.
bool MoveOver(const std::string& from, const std::string& to);

// Copies `size` bytes from `from`, which may point to memory that cannot be read: false
// then, and nothing is touched.
bool CopyFromAnyAddress(const void* from, void* to, std::size_t size);

// The character that separates folders besides '/', or '\0' when there is none.
char OtherSeparator();

}  // namespace platform::vbus
