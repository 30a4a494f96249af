// Decoding of the printer's answers: the error texts the printer puts in a reply.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace printer {

struct ReplyErrorRow {
  std::string_view text;
  std::int32_t code;
};

// The rows in the order they are searched.
std::span<const ReplyErrorRow> ReplyErrorTable();

// The code of the first row whose text occurs in `reply` (case-sensitive substring);
// 0 when none does. The row order decides, not the position in the reply.
std::int32_t ReplyErrorCode(std::string_view reply);

}  // namespace printer
