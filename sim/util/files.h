// Files the simulator publishes on the bus: written whole under another name in the same
// folder, then moved into place, so that a reader never sees half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace sim {

// `bytes` in a new file beside `path` (a hidden name of its own); its path, or nullopt
// with `error`. `ownerOnly`: readable by the user alone (mode 0600 where there are modes).
std::optional<std::filesystem::path> WriteBeside(const std::filesystem::path& path,
                                                 std::span<const std::uint8_t> bytes,
                                                 bool ownerOnly, std::string& error);
// WriteBeside, then renamed over `path`.
bool WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     std::string& error, bool ownerOnly = false);

}  // namespace sim
