// Client side of the virtual device bus: the folder named by CARDSTATION_VBUS, whose
// entries stand for devices. Shared by every backend that reaches a device there, on
// both platforms; paths are UTF-8 text with '/' between the bus's own components.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::vbus {

// The bus folder, or nullopt when CARDSTATION_VBUS is not set (read once per process).
const std::optional<std::string>& BusRoot();

// Whether `name` can be one folder or file name on the bus (a queue, a key component):
// not empty, not "." or "..", no '/' and no NUL (and on Windows no '\\' either, which
// would be a separator there).
bool UsableEntryName(std::string_view name);

// A 32-bit number of a bus message, which carries its numbers little-endian.
inline std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The entries of a device folder, sorted byte-wise: its socket files (Linux) and, for
// each regular file `<name>.tcp` that holds a port, `<name>`, counted once when both
// are there.
std::vector<std::string> Entries(const std::string& folder);

// A path of this layer (UTF-8) for the standard file calls, and back.
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

// Reads a whole file, at most `limit` bytes; nullopt when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path,
                                                       std::size_t limit = SIZE_MAX);

}  // namespace platform::vbus
