// UTF-8 <-> UTF-16LE for the texts that cross the bus as wide strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::printer {

std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates and bad sequences become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Code units as little-endian bytes; optionally with a terminating zero unit.
std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view text, bool terminate);
// The reverse; an odd trailing byte is dropped.
std::u16string Utf16FromLeBytes(const std::uint8_t* data, std::size_t size);

}  // namespace sim::printer
