/*
 * Checks track text against a per-track character table and maps track numbers to mask bits. An
 * unlisted track number fails the check, just as empty text does.
 */
#include "printer/mag/mag_tracks.h"

namespace printer {
namespace {

struct TrackCharset {
  int track;
  std::string_view allowed;
};

// Track 1 is the 44-character alphanumeric set; tracks 2 and 3 take digits and "=".
constexpr TrackCharset kTrackCharsets[] = {
    {1, " $()-./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ^"},
    {2, "0123456789="},
    {3, "0123456789="},
};

}  // namespace

bool TrackCharsValid(int track, std::string_view text) {
  if (text.empty()) return false;
  for (const TrackCharset& set : kTrackCharsets) {
    // One character outside the set rejects the whole text: "12A" fails on track 2 but passes on
    // track 1.
    if (set.track == track) return text.find_first_not_of(set.allowed) == std::string_view::npos;
  }
  return false;
}

std::optional<unsigned> TrackMaskOf(int trackNumber) {
  switch (trackNumber) {
    case 1: return kTrack1Bit;
    case 2: return kTrack2Bit;
    case 3:
    case 4: return kTrack3Bit;
    default: return std::nullopt;
  }
}

}  // namespace printer
