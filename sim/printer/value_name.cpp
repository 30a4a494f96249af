/*
 * Turns a queried value name back into command bytes and tells which encoding carried it. The
 * device ID query is recognised first, on the whole message; other names are cut at their first
 * zero unit and then unpacked one or two bytes per unit.
 */
#include "value_name.h"

#include <algorithm>
#include <string_view>

#include "utf16.h"

namespace sim::printer {

std::optional<DecodedName> DecodeValueName(std::span<const std::uint8_t> message) {
  if (message.size() % 2 != 0) return std::nullopt;
  const std::u16string units = Utf16FromLeBytes(message.data(), message.size());

  if (units == u"GETDEVICEID") return DecodedName{NameEncoding::DeviceId, "GETDEVICEID"};

  // The name ends at its first zero unit; nothing past it belongs to the name.
  const std::u16string_view name(units.data(),
                                 std::min(units.size(), units.find(u'\0')));
  // With no zero unit, find gives npos and min keeps the full length. An empty name passes this
  // test and comes out as Converted with no bytes.
  const bool allNarrow =
      std::all_of(name.begin(), name.end(), [](char16_t u) { return u < 0x100; });
  DecodedName decoded{allNarrow ? NameEncoding::Converted : NameEncoding::Standard, {}};
  for (const char16_t unit : name) {
    const auto low = static_cast<char>(unit & 0xFF);
    const auto high = static_cast<char>(unit >> 8);
    if (allNarrow) {
      decoded.bytes += low;
      continue;
    }
    if (low == '\0') break;
    decoded.bytes += low;
    if (high == '\0') break;
    decoded.bytes += high;
  }
  return decoded;
}

}  // namespace sim::printer
