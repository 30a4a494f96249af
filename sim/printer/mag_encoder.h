// The magnetic stripe encoder: its settings, the track records waiting to be encoded,
// and the character sets and capacities of the three ISO tracks.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "card_path.h"

namespace sim::printer {

class MagEncoder {
 public:
  static constexpr std::array<int, 3> kDefaultDensity{210, 75, 210};

  // Data characters a track can hold: track 1 the 6-bit set (space to '_'), tracks 2
  // and 3 the 4-bit set ('0' to '?'), both without their start and end sentinels.
  static bool ValidTrackChar(int track, char c);
  // Characters the track holds at its current density.
  int Capacity(int track) const;

  // Keeps a record for the next encode. Error text or empty.
  std::string_view Record(int track, std::string_view data);
  // Writes the waiting records onto the card and forgets them.
  void Encode(Card& card);
  void Reset();

  bool fitted = true;
  std::array<int, 3> density = kDefaultDensity;
  int coercivity = 0;  // 0 low, 1 high
  int standard = 0;    // 0 ISO, 1 custom
  int direction = 0;   // 0 forward, 1 backward
  std::array<std::optional<std::string>, 3> pending;
};

}  // namespace sim::printer
