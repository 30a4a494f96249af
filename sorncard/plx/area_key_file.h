// readareakeyfile: the area value and key of the area key file beside the host program.
#pragma once

#include <cstdint>
#include <string>

#include "sorncard/plx/plx_status.h"

namespace sorncard::plx {

constexpr PlxResult kKeyFileUnreadable = 40;  // the file cannot be opened
constexpr PlxResult kKeyFileRefused = 47;     // check byte wrong, or under 8 bytes

// Reads "sectorkey.rs" in the host program's folder; 0 with the outputs written, or 40
// or 47 with the outputs untouched.
PlxResult readareakeyfile(std::uint8_t* area, std::uint8_t* key6);
// The same for the key file in `directory` (which ends with its separator).
PlxResult ReadAreaKeyFileIn(const std::string& directory, std::uint8_t* area,
                            std::uint8_t* key6);

}  // namespace sorncard::plx
