// The PIN that ICCSet presents to the PSAM: the CARDSTATION_PSAM_PIN environment variable
// when set, else the build's default. Never written to any debug line.
#pragma once

#include <optional>
#include <string>

#include "cardlib/reader_backend.h"

namespace cardlib {

inline constexpr const char* kPsamPinVariable = "CARDSTATION_PSAM_PIN";

// The PIN as hex digits from `setting` (null or empty: the build's default), or nullopt
// when that is not 2 x psamPinBytes hex digits.
std::optional<std::string> PsamPin(const BuildValues& values, const char* setting);
// The same from the environment.
std::optional<std::string> PsamPin(const BuildValues& values);

}  // namespace cardlib
