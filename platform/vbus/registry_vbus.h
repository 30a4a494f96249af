// The bus registry's mapping of keys and values to files, shared by the registry and the
// spooler's reply cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::vbus_registry {

// Strict conversions: nullopt for an unpaired surrogate or a malformed byte sequence.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);
// For display and for names a caller typed: '?' for each byte that is not UTF-8.
std::u16string Utf8ToUtf16Lossy(std::string_view text);

// The folder of the key `path` (components separated by '\') below `base`, which is
// registry/hklm or a key folder under it. Components are lower-cased; one that is empty,
// "." or "..", or holds '/' or a NUL does not exist, and neither does the key.
std::optional<std::string> SubKeyFolder(const std::string& base, std::u16string_view path);

// The folder registry/hklm of the bus, or nullopt without a bus.
std::optional<std::string> LocalMachineFolder();

// The file of a value: the lower-case hex of the name's UTF-16LE bytes; nullopt for the
// unnamed value and for names of more than 60 units, which cannot be a file name.
std::optional<std::string> ValueFileName(std::u16string_view name);

// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path);
// Writes a whole file through a temporary and a rename, creating `folder` and its parents.
bool WriteFile(const std::string& folder, const std::string& fileName,
               const std::vector<std::uint8_t>& data);

bool IsDirectory(const std::string& path);

}  // namespace platform::vbus_registry
