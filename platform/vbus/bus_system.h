// What the shared bus client needs of the operating system beyond the standard library,
// one small definition per platform (platform/posix, platform/win32).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform::vbus {

// The value of CARDSTATION_VBUS as UTF-8; nullopt when unset or empty.
std::optional<std::string> BusVariable();

// Whether this platform's client speaks the socket form at all (Linux), and whether
// `path` is a socket file (a link to one is not).
bool SocketFormServed();
bool IsSocketFile(const std::string& path);

// Moves `from` over `to` in one step, replacing what is there.
bool MoveOver(const std::string& from, const std::string& to);

// Copies `size` bytes from `from`, which may point to memory that cannot be read: false
// then, and nothing is touched.
bool CopyFromAnyAddress(const void* from, void* to, std::size_t size);

// The character that separates folders besides '/', or '\0' when there is none.
char OtherSeparator();

}  // namespace platform::vbus
