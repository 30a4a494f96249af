// Debug output for technicians: Windows' debug channel, or standard error on Linux when
// CARDSTATION_DEBUG is set. Never give it a key, PIN or other secret.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Writes one piece of text to the debug channel as it stands (bytes, no re-encoding).
void DebugWrite(std::string_view text);

// True when the CARDSTATION_DEBUG environment variable is set (read once per process).
// Traffic dumps are written only then.
bool TrafficLogging();

// Writes "<label> xx xx xx ...\n" when TrafficLogging() is on; nothing otherwise.
void DebugHex(std::string_view label, const std::uint8_t* bytes, std::size_t count);

}  // namespace platform
