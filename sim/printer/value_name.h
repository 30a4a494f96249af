// Decoding the value name of a spooler data query back into the printer command.
//
// The host hands the port one of three encodings of a name:
//   plain     the UTF-16 name "GETDEVICEID" (the device ID query);
//   converted each command byte widened to one UTF-16 unit;
//   standard  the command's bytes packed two per unit, low byte first, as a byte string
//             lies in a zero-filled buffer read as UTF-16.
// They are told apart exactly, not by guessing: a packed name can only hold a unit below
// 0x100 as its last unit (a unit's high byte is zero only where the byte string ended),
// so a name of two or more units all below 0x100 is converted; a one-unit name decodes
// to the same single byte either way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace sim::printer {

enum class NameEncoding { DeviceId, Converted, Standard };

struct DecodedName {
  NameEncoding encoding;
  std::string bytes;  // the command as the printer receives it
};

// Nullopt for a message that is no sequence of UTF-16 units (odd length).
std::optional<DecodedName> DecodeValueName(std::span<const std::uint8_t> message);

}  // namespace sim::printer
