// The three tracks of the magnetic stripe: their character sets, and the track numbers
// the single-track exports accept.
#pragma once

#include <optional>
#include <string_view>

namespace printer {

// Bits of a track mask; other bits are ignored.
constexpr unsigned kTrack1Bit = 1;
constexpr unsigned kTrack2Bit = 2;
constexpr unsigned kTrack3Bit = 4;

// True when `text` is not empty and every character is in the set of `track` (1 to 3).
bool TrackCharsValid(int track, std::string_view text);

// The mask bit a single-track export acts on: 1, 2, and 3 or 4 (both the third track).
// Nullopt for any other number.
std::optional<unsigned> TrackMaskOf(int trackNumber);

}  // namespace printer
