// Result bytes the card-data library produces itself. Every other value comes from below:
// the HID reader's link and command codes, or the CH375 reader's mapped statuses.
#pragma once

#include <cstdint>

namespace sorncard::code {

constexpr std::uint8_t kOk = 0;
constexpr std::uint8_t kNoReader = 92;        // no reader selected
constexpr std::uint8_t kNotSupported = 101;   // operation, control code or mode
constexpr std::uint8_t kOutOfRange = 102;     // bit range outside the card or the buffer
constexpr std::uint8_t kReserved = 103;
constexpr std::uint8_t kUnreachable = 104;    // HID reader not reachable during a scan
constexpr std::uint8_t kMissingPointer = 106;  // key or buffer pointer missing
constexpr std::uint8_t kProtected = 170;      // write inside the protected start area
constexpr std::uint8_t kHidOnly = 255;        // HID-only export with the CH375 reader

}  // namespace sorncard::code
