/*
 * Maps error texts in a printer's answer to numeric codes by a linear search through a fixed
 * table. The transport runs this on the answer of each successful standard send, so a new row
 * affects all commands sent that way.
 */
#include "printer/session/reply_errors.h"

#include <array>

namespace printer {
namespace {

// No text here may be empty, as an empty string is found in every reply and would hide the rows
// after it.
constexpr std::array<ReplyErrorRow, 37> kReplyErrors{{
    {"PRINTER_MECHANICAL_ERROR", -1},
    {"BROKEN RIBBON", 1},
    {"TEMPERATURE", 2},
    {"MECHANICAL ERROR", 3},
    {"OUT OF CARD", 4},
    {"CARD_IN_ENCODER", 5},
    {"CARD_NOT_IN_ENCODER", 6},
    {"PRINT HEAD OPEN", 7},
    {"OUT OF RIBBON", 8},
    {"REMOVE RIBBON", 9},
    {"PARAMETERS ERROR", 10},
    {"INVALID_COORDINATES", 11},
    {"UNKNOWN_BARCODE", 12},
    {"UNKNOWN_TEXT", 13},
    {"COMMAND ERROR", 14},
    {"BARCODE_DATA_SYNTAX", 20},
    {"TEXT_DATA_SYNTAX", 21},
    {"GRAPHIC_DATA_SYNTAX", 22},
    {"GRAPHIC_IMAGE_INITIALIZATION", 30},
    {"GRAPHIC_IMAGE_MAXIMUM_WIDTH_EXCEEDED", 31},
    {"GRAPHIC_IMAGE_MAXIMUM_HEIGHT_EXCEEDED", 32},
    {"GRAPHIC_IMAGE_DATA_CHECKSUM_ERROR", 33},
    {"DATA_TRANSFER_TIME_OUT", 34},
    {"CHECK RIBBON", 35},
    {"INVALID MAGNETIC DATA", 40},
    {"MAG_ENCODER_WRITE", 41},
    {"READING ERROR", 42},
    {"MAG_ENCODER_MECHANICAL", 43},
    {"MAG_ENCODER_NOT_RESPONDING", 44},
    {"MAG_ENCODER_MISSING_OR_CARD_JAM", 45},
    {"ROTATION ERROR", 47},
    {"ENCODING ERROR", 49},
    {"MAGNETIC ERROR", 50},
    {"BLANK TRACK", 51},
    {"FLASH ERROR", 52},
    {"NO ACCESS", 53},
    {"SEQUENCE ERROR", 54},
}};

}  // namespace

std::span<const ReplyErrorRow> ReplyErrorTable() { return kReplyErrors; }

// A reply with both "BLANK TRACK" and "READING ERROR" gives 42, not 51, because the row of 42
// comes first. An empty or unrecognised reply gives 0, which callers take as success.
std::int32_t ReplyErrorCode(std::string_view reply) {
  for (const ReplyErrorRow& row : kReplyErrors)
    if (reply.find(row.text) != std::string_view::npos) return row.code;
  return 0;
}

}  // namespace printer
