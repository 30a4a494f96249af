/*
 * Picks one source for the PIN and then checks it; a malformed setting gives nullopt and does not
 * fall back to the build's default.
 */
#include "cardlib/core/psam_pin.h"

#include <cstdlib>

#include "cardlib/core/hex.h"

namespace cardlib {

std::optional<std::string> PsamPin(const BuildValues& values) {
  return PsamPin(values, std::getenv(kPsamPinVariable));
}

std::optional<std::string> PsamPin(const BuildValues& values, const char* setting) {
  const std::string pin = setting != nullptr && *setting != '\0' ? setting : values.psamPinDefault;
  if (pin.size() != 2 * values.psamPinBytes || !IsHexText(pin)) return std::nullopt;
  return pin;
}

}  // namespace cardlib
