// The magnetic stripe encoder: its settings, reading and writing tracks through the
// command transport, and the pass-through write drawn on a print job's device context.
#pragma once

#include <array>
#include <cstdint>

#include "platform/devicecontext.h"
#include "printer/session/transport.h"

namespace printer {

// 0 when the encoder may be used: the options text names it ("M"), or the options could
// not be read (then the encoder is assumed). 45 when the printer reports none.
std::int32_t MagEncoderCheck(PrinterHandle handle);

// The settings, each after the encoder check and its own range check.
std::int32_t SetEncodingDir(PrinterHandle handle, std::int32_t direction);
std::int32_t SetTrackDensity(PrinterHandle handle, std::int32_t track, std::int32_t density);
std::int32_t ResetMagEncoder(PrinterHandle handle);
std::int32_t SetEncoderCoercivity(PrinterHandle handle, std::int32_t coercivity);
std::int32_t SetMagEncodingStd(PrinterHandle handle, std::int32_t standard);

// Where one track's data goes: a caller's 1024-byte buffer and its length. A track with a
// null buffer is not read; a null length is not written.
struct TrackOutput {
  char* buffer = nullptr;
  std::uint32_t* length = nullptr;
};

// Reads the selected tracks in order 1, 2, 3; stops at the first failure, leaving the
// tracks read before it filled.
std::int32_t ReadMag(PrinterHandle handle, unsigned mask, const std::array<TrackOutput, 3>& tracks);

// Sends one record per selected track with a text, then the encode command. A refused or
// failing track stops it; records sent before stay in the printer, no encode follows.
std::int32_t WriteMag(PrinterHandle handle, unsigned mask, const std::array<const char*, 3>& texts);

// The single-track forms: 64 for a track number other than 1 to 4, before anything else.
std::int32_t ReadMagByTrack(PrinterHandle handle, std::int32_t track, TrackOutput output);
std::int32_t WriteMagByTrack(PrinterHandle handle, std::int32_t track, const char* text);

// Draws "~C0&B <n> <text>" at (0, 0) for each selected track; 63 when drawing fails or no
// track was drawn. No encoder check, no spooler query.
std::int32_t WriteMagPassThru(platform::DeviceContextHandle dc, unsigned mask,
                              const std::array<const char*, 3>& texts);

}  // namespace printer
