// The error texts the printers answer with. The library decodes answers by looking for
// these (and a few more) as substrings, so success answers must hold none of them.
#pragma once

#include <string_view>

namespace sim::printer::errors {

inline constexpr std::string_view kOutOfCard = "OUT OF CARD";
inline constexpr std::string_view kOutOfRibbon = "OUT OF RIBBON";
inline constexpr std::string_view kHeadOpen = "PRINT HEAD OPEN";
inline constexpr std::string_view kCommand = "COMMAND ERROR";
inline constexpr std::string_view kParameters = "PARAMETERS ERROR";
inline constexpr std::string_view kSequence = "SEQUENCE ERROR";
inline constexpr std::string_view kCoordinates = "INVALID_COORDINATES";
inline constexpr std::string_view kBarcodeSyntax = "BARCODE_DATA_SYNTAX";
inline constexpr std::string_view kTextSyntax = "TEXT_DATA_SYNTAX";
inline constexpr std::string_view kCardNotInEncoder = "CARD_NOT_IN_ENCODER";
inline constexpr std::string_view kEncoderMissing = "MAG_ENCODER_MISSING_OR_CARD_JAM";
inline constexpr std::string_view kInvalidMagData = "INVALID MAGNETIC DATA";
inline constexpr std::string_view kBlankTrack = "BLANK TRACK";

}  // namespace sim::printer::errors
