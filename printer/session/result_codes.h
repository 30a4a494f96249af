// The printer library's own result codes. Every other code comes from the printer's
// answer through ReplyErrorTable (reply_errors.h).
#pragma once

#include <cstdint>

namespace printer::code {

constexpr std::int32_t kOk = 0;
constexpr std::int32_t kBadArgument = 10;      // same code as the printer's "PARAMETERS ERROR"
constexpr std::int32_t kBadTrackData = 40;     // same code as "INVALID MAGNETIC DATA"
constexpr std::int32_t kNoEncoder = 45;        // same code as "MAG_ENCODER_MISSING_OR_CARD_JAM"
constexpr std::int32_t kNotForType = 60;       // also: no printer type recognised
constexpr std::int32_t kOpenFailed = 61;       // also: a detection query failed
constexpr std::int32_t kDriverInfoFailed = 62;
constexpr std::int32_t kNoAnswer = 63;         // the spooler query failed
constexpr std::int32_t kBadTrackNumber = 64;
constexpr std::int32_t kNullHandle = 65;
constexpr std::int32_t kCloseFailed = 66;

}  // namespace printer::code
