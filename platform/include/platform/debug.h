// Debug output for technicians: Windows' debug channel, or standard error on Linux when
// CARDSTATION_DEBUG is set. Never give it a key, PIN or other secret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Writes one piece of text to the debug channel as it stands (bytes, no re-encoding).
void DebugWrite(std::string_view text);

// Writes `text` as one line of its own: on Linux, where the channel is standard error, a
// line feed ends it; on Windows each write already shows as one line of the debug viewer.
void DebugLine(std::string_view text);

// True when the CARDSTATION_DEBUG environment variable holds a value other than "" and
// "0" (read once per process). Traffic dumps are written only then.
bool TrafficLogging();

// `length` bytes from `offset` that a dump must not show (a key, a PIN).
struct HiddenBytes {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Writes "<label> xx xx xx ...\n" when TrafficLogging() is on; nothing otherwise. Bytes
// in `hidden` are written as "**".
void DebugHex(std::string_view label, const std::uint8_t* bytes, std::size_t count);
void DebugHex(std::string_view label, const std::uint8_t* bytes, std::size_t count,
              std::span<const HiddenBytes> hidden);

// Whether CARDSTATION_DEBUG's value `value` (null: not set) turns the trace on.
bool TraceSettingOn(const char* value);

}  // namespace platform
