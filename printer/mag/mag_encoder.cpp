/*
 * Sets up the magnetic stripe encoder and reads and writes its three tracks. Calls that take a
 * printer handle first look for an encoder in the printer's options and only then send their
 * command. Reads and writes walk one table of tracks, in which a mask bit selects the row and the
 * same bit gives the index into the caller's arrays. A write sends one record for each chosen
 * track and then a single command that encodes them. The single-track calls build a one-bit mask
 * and reuse the general ones, while the pass-through write draws its commands on a device context
 * instead.
 */
#include "printer/mag/mag_encoder.h"

#include <cstring>
#include <string>
#include <string_view>

#include "printer/session/backend.h"
#include "printer/mag/mag_tracks.h"
#include "printer/status/queries_text.h"

namespace printer {
namespace {

// One row holds all that differs between tracks, so the loops below need no case for each track.
// The read command ends in its carriage return already, while the other two are prefixes that get
// the text appended.
struct TrackCommands {
  int track;
  unsigned bit;
  const char* read;         // standard send, answer is the track's data
  const char* record;       // "%s %s\r" with this and the text
  const char* passThrough;  // "%s %s" with this and the text, drawn on the device context
};

// The row order is the order in which tracks are read, recorded and drawn.
constexpr TrackCommands kTracks[] = {
    {1, kTrack1Bit, "\033&L 1\r", "\033&B 1", "~C0&B 1"},
    {2, kTrack2Bit, "\033&L 2\r", "\033&B 2", "~C0&B 2"},
    {3, kTrack3Bit, "\033&L 3\r", "\033&B 3", "~C0&B 3"},
};

// Must follow the records: WriteMag sends it last, once for all tracks.
constexpr char kEncodeCommand[] = "\033&E*\r";

// For settings with a single value. The encoder check comes before the validity check, so a
// printer without an encoder reports kNoEncoder even for a bad value.
std::int32_t CheckedSend(PrinterHandle handle, bool valid, std::string_view templ,
                         std::int32_t value) {
  if (const std::int32_t check = MagEncoderCheck(handle); check != code::kOk) return check;
  if (!valid) return code::kBadArgument;
  return SendCommand(handle, templ, {std::int64_t{value}}).code;
}

bool ZeroOrOne(std::int32_t value) { return value == 0 || value == 1; }

// Any bit other than those of tracks 1 and 2 yields index 2, so pass exactly one track bit and
// never a whole mask.
std::size_t TrackIndexOf(unsigned bit) { return bit == kTrack1Bit ? 0 : bit == kTrack2Bit ? 1 : 2; }

}  // namespace

std::int32_t MagEncoderCheck(PrinterHandle handle) {
  // The encoder shows as an M in the options text. Only a successful answer without that letter
  // gives kNoEncoder. If the query itself fails, the check passes and the command that follows
  // reports its own outcome.
  const TextAnswer options = QueryPrinterOptions(handle);
  if (options.code == code::kOk && options.text.find('M') == std::string::npos)
    return code::kNoEncoder;
  return code::kOk;
}

std::int32_t SetEncodingDir(PrinterHandle handle, std::int32_t direction) {
  return CheckedSend(handle, ZeroOrOne(direction), "\033&W %d\r", direction);
}

std::int32_t SetTrackDensity(PrinterHandle handle, std::int32_t track, std::int32_t density) {
  if (const std::int32_t check = MagEncoderCheck(handle); check != code::kOk) return check;
  // Just the two densities 75 and 210 are accepted, not the range between them.
  if (track < 1 || track > 3 || (density != 75 && density != 210)) return code::kBadArgument;
  return SendCommand(handle, "\033&D %d %d\r", {std::int64_t{track}, std::int64_t{density}}).code;
}

std::int32_t ResetMagEncoder(PrinterHandle handle) {
  if (const std::int32_t check = MagEncoderCheck(handle); check != code::kOk) return check;
  return SendCommand(handle, "\033&R\r").code;
}

std::int32_t SetEncoderCoercivity(PrinterHandle handle, std::int32_t coercivity) {
  return CheckedSend(handle, ZeroOrOne(coercivity), "\033&C %d\r", coercivity);
}

std::int32_t SetMagEncodingStd(PrinterHandle handle, std::int32_t standard) {
  return CheckedSend(handle, ZeroOrOne(standard), "\033&N %d\r", standard);
}

// Reads the chosen tracks one after another and stops at the first failure. Buffers of earlier
// tracks are then already filled, so an error code does not mean that nothing was written. If no
// track is both selected and given a buffer, the result is kOk without a read.
std::int32_t ReadMag(PrinterHandle handle, unsigned mask, const std::array<TrackOutput, 3>& tracks) {
  if (const std::int32_t check = MagEncoderCheck(handle); check != code::kOk) return check;
  for (const TrackCommands& track : kTracks) {
    const TrackOutput& out = tracks[TrackIndexOf(track.bit)];
    if ((mask & track.bit) == 0 || out.buffer == nullptr) continue;
    const SendResult sent = SendCommand(handle, track.read);
    if (sent.code != code::kOk) return sent.code;
    // The answer's bytes as they came: at most the 1024 of the reply buffer.
    std::memcpy(out.buffer, sent.reply.data(), sent.reply.size());
    if (out.length != nullptr) *out.length = static_cast<std::uint32_t>(sent.reply.size());
  }
  return code::kOk;
}

std::int32_t WriteMag(PrinterHandle handle, unsigned mask, const std::array<const char*, 3>& texts) {
  if (const std::int32_t check = MagEncoderCheck(handle); check != code::kOk) return check;
  for (const TrackCommands& track : kTracks) {
    const char* text = texts[TrackIndexOf(track.bit)];
    if ((mask & track.bit) == 0 || text == nullptr) continue;
    // The check runs track by track, just before each record. If track 1 is good and track 2 is
    // not, the record for track 1 has already been sent, but the return here skips the encode
    // command.
    if (!TrackCharsValid(track.track, text)) return code::kBadTrackData;
    // A record that does not fit the command buffer is refused, never cut short.
    const auto record = CommandText::Format("%s %s\r", {track.record, text});
    if (!record) return code::kBadTrackData;
    const std::int32_t sent = SendName(handle, record->StandardName()).code;
    if (sent != code::kOk) return sent;
  }
  return SendCommand(handle, kEncodeCommand).code;
}

std::int32_t ReadMagByTrack(PrinterHandle handle, std::int32_t track, TrackOutput output) {
  const auto bit = TrackMaskOf(track);
  // A bad track number is refused before the printer is asked about its encoder, so it gives
  // kBadTrackNumber on any printer.
  if (!bit) return code::kBadTrackNumber;
  // The empty braces set the other entries to null, which the general call skips.
  std::array<TrackOutput, 3> tracks{};
  tracks[TrackIndexOf(*bit)] = output;
  return ReadMag(handle, *bit, tracks);
}

std::int32_t WriteMagByTrack(PrinterHandle handle, std::int32_t track, const char* text) {
  const auto bit = TrackMaskOf(track);
  if (!bit) return code::kBadTrackNumber;
  std::array<const char*, 3> texts{};
  texts[TrackIndexOf(*bit)] = text;
  return WriteMag(handle, *bit, texts);
}

// Without a printer handle the options cannot be queried, so there is no encoder check here.
// Tracks are drawn in table order, and an error leaves the earlier ones drawn.
std::int32_t WriteMagPassThru(platform::DeviceContextHandle dc, unsigned mask,
                              const std::array<const char*, 3>& texts) {
  bool drawn = false;
  for (const TrackCommands& track : kTracks) {
    const char* text = texts[TrackIndexOf(track.bit)];
    if ((mask & track.bit) == 0 || text == nullptr) continue;
    if (!TrackCharsValid(track.track, text)) return code::kBadTrackData;
    // Unlike the record in WriteMag, this text ends without a carriage return.
    const auto formatted = CommandText::Format("%s %s", {track.passThrough, text});
    if (!formatted) return code::kBadTrackData;
    // Track texts that passed the check are ASCII, the same in every ANSI code page.
    const std::string_view bytes = formatted->Text();
    const std::u16string wide(bytes.begin(), bytes.end());
    if (!DeviceContext().DrawTextAt(dc, 0, 0, wide)) return code::kNoAnswer;
    drawn = true;
  }
  // If the mask and the texts select no track, nothing was drawn, and that counts as kNoAnswer
  // rather than success.
  return drawn ? code::kOk : code::kNoAnswer;
}

}  // namespace printer
