/*
 * Holds checked data for up to three tracks until a card is encoded: Record stores one track,
 * Encode moves what is stored onto the card, and Reset restores the settings and drops stored
 * data.
 */
#include "mag_encoder.h"

#include "printer_errors.h"

namespace sim::printer {
namespace {

// Data characters at each track's standard density (ISO 7811 minus sentinels and LRC).
constexpr std::array<int, 3> kBaseCapacity{76, 37, 104};

}  // namespace

bool MagEncoder::ValidTrackChar(int track, char c) {
  if (track == 1) return c >= 0x20 && c <= 0x5F && c != '%' && c != '?';
  return c >= '0' && c <= '?' && c != ';' && c != '?';
}

int MagEncoder::Capacity(int track) const {
  const auto i = static_cast<std::size_t>(track - 1);
  // Capacity grows with density: at half the default, track 1 holds 38 characters instead of 76.
  return kBaseCapacity[i] * density[i] / kDefaultDensity[i];
}

std::string_view MagEncoder::Record(int track, std::string_view data) {
  if (track < 1 || track > 3) return errors::kParameters;
  if (data.empty() || data.size() > static_cast<std::size_t>(Capacity(track))) {
    return errors::kInvalidMagData;
  }
  for (const char c : data) {
    if (!ValidTrackChar(track, c)) return errors::kInvalidMagData;
  }
  pending[static_cast<std::size_t>(track - 1)] = std::string(data);
  return {};
}

void MagEncoder::Encode(Card& card) {
  for (std::size_t i = 0; i < pending.size(); ++i) {
    // A track with nothing pending keeps what the card already has; clearing the rest stops the
    // next card from getting the same data.
    if (pending[i]) card.tracks[i] = *pending[i];
    pending[i].reset();
  }
}

void MagEncoder::Reset() {
  density = kDefaultDensity;
  coercivity = 0;
  standard = 0;
  direction = 0;
  pending = {};
}

}  // namespace sim::printer
