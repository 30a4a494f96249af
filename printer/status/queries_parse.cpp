/*
 * Extracts numbers from answer text without ever failing on bad digits: the two parsers return 0
 * when they find none. ParseCleaningAnswer reports absence only for a missing marker, which it
 * locates through NumberAfter.
 */
#include "printer/status/queries_parse.h"

#include <limits>

namespace printer {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Uses the first occurrence of the marker. "imp:" followed by no digits yields 0, not nullopt.
std::optional<std::int32_t> NumberAfter(std::string_view answer, std::string_view marker) {
  const auto at = answer.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  return ParseDecimal(answer.substr(at + marker.size()));
}

}  // namespace

std::int32_t ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping on each digit keeps the 64-bit value from overflowing on long input. The cap is
    // 2147483648, so "-2147483648" is kept exactly and a positive 9999999999 ends as 2147483647.
    if (value > kMax + 1) value = kMax + 1;  // saturate; the sign decides the bound below
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

// "1A2F7" gives 0x1A2F, or 6703; the fifth digit is not read. Four digits reach at most 65535.
std::int32_t ParseHex4(std::string_view text) {
  std::int32_t value = 0;
  for (std::size_t i = 0; i < text.size() && i < 4; ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0) break;
    value = value * 16 + digit;
  }
  return value;
}

// "imp:12 Prn:3" with a fixed count of 5 gives 12, 3 and 5; without the fixed count it gives
// nullopt.
std::optional<CleaningParams> ParseCleaningAnswer(std::string_view answer,
                                                  std::optional<std::int32_t> fixedPassCount) {
  const auto imp = NumberAfter(answer, "imp:");
  const auto prn = NumberAfter(answer, "Prn:");
  const auto pass = fixedPassCount ? fixedPassCount : NumberAfter(answer, "pass:");
  if (!imp || !prn || !pass) return std::nullopt;
  return CleaningParams{*imp, *prn, *pass};
}

}  // namespace printer
