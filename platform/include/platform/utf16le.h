// UTF-16 text as little-endian bytes, the order of the Windows APIs and of the virtual
// device bus: value names, registry data and drawn text travel this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Appends each unit of `text` as two bytes, low byte first.
void AppendUtf16Le(std::vector<std::uint8_t>& out, std::u16string_view text);
std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text);

// The units held by `count` bytes (low byte first) up to the first zero unit, or up to
// the last whole unit when there is none.
std::u16string Utf16LeUntilZero(const std::uint8_t* bytes, std::size_t count);

}  // namespace platform
