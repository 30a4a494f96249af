// Magnetic stripe exports: encoder settings, track reads and writes, pass-through write.
#include "KRTPrinter.h"
#include "printer/mag/mag_encoder.h"

namespace {
using namespace printer;

// Fixes kNoAnswer as the second ExportCall argument for the exports in this file. Their lambdas
// refer to the export's own parameters, so a body must not be kept beyond the call.
template <typename Body>
int MagExport(int* result, Body&& body) {
  return ExportCall(result, code::kNoAnswer, std::forward<Body>(body));
}

}  // namespace

// Direction must be 0 or 1. SetEncodingDir looks for an encoder before it checks the value.
extern "C" int STATION_CALL KRTPRNSetEncodingDir(void* handle, int, int direction, int* result) {
  return MagExport(result, [&] { return SetEncodingDir(handle, direction); });
}

// Accepts tracks 1 to 3 with a density of 75 or 210; other values give kBadArgument.
extern "C" int STATION_CALL KRTPRNSetTrkDensity(void* handle, int, int track, int density,
                                                int* result) {
  return MagExport(result, [&] { return SetTrackDensity(handle, track, density); });
}

extern "C" int STATION_CALL KRTPRNResetMagEncoder(void* handle, int, int* result) {
  return MagExport(result, [&] { return ResetMagEncoder(handle); });
}

extern "C" int STATION_CALL KRTPRNSetEncoderCoercivity(void* handle, int, int coercivity,
                                                       int* result) {
  return MagExport(result, [&] { return SetEncoderCoercivity(handle, coercivity); });
}

extern "C" int STATION_CALL KRTPRNSetMagEncodingStd(void* handle, int, int standard, int* result) {
  return MagExport(result, [&] { return SetMagEncodingStd(handle, standard); });
}

// Each buffer must have room for the whole reply, up to 1024 bytes, because no capacity is passed.
// No terminator is added, so the length is what marks the end. A null buffer skips its track even
// when the mask selects it, and a null length is allowed.
extern "C" int STATION_CALL KRTPRNReadMag(void* handle, int, int mask, char* track1,
                                          unsigned int* length1, char* track2,
                                          unsigned int* length2, char* track3,
                                          unsigned int* length3, int* result) {
  return MagExport(result, [&] {
    return ReadMag(handle, static_cast<unsigned>(mask),
                   {TrackOutput{track1, length1}, TrackOutput{track2, length2},
                    TrackOutput{track3, length3}});
  });
}

// Takes a track number and not a mask. The buffer needs the same room as in KRTPRNReadMag.
extern "C" int STATION_CALL KRTPRNReadMagByTrk(void* handle, int, int track, char* buffer,
                                               unsigned int* length, int* result) {
  return MagExport(result, [&] { return ReadMagByTrack(handle, track, TrackOutput{buffer, length}); });
}

// The array order is the track order, so track1 must stay first. A null text skips its track.
extern "C" int STATION_CALL KRTPRNWriteMag(void* handle, int, int mask, const char* track1,
                                           const char* track2, const char* track3, int* result) {
  return MagExport(result, [&] {
    return WriteMag(handle, static_cast<unsigned>(mask), {track1, track2, track3});
  });
}

extern "C" int STATION_CALL KRTPRNWriteMagByTrk(void* handle, int, int track, const char* text,
                                                int* result) {
  return MagExport(result, [&] { return WriteMagByTrack(handle, track, text); });
}

// The first argument is a device context and not a printer handle. The texts are drawn on it, and
// neither the encoder check nor the encode command of KRTPRNWriteMag takes place.
extern "C" int STATION_CALL KRTPRNWriteMagPassThru(void* deviceContext, int, int mask,
                                                   const char* track1, const char* track2,
                                                   const char* track3, int* result) {
  return MagExport(result, [&] {
    return WriteMagPassThru(deviceContext, static_cast<unsigned>(mask), {track1, track2, track3});
  });
}
