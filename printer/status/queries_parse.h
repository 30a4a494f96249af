// Reading numbers out of the printer's answers to the counter, checksum and cleaning
// queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace printer {

// The decimal number at the start of `text`: white space skipped, an optional sign, then
// digits up to the first other character; 0 when there are none. Clamped to 32 bits.
std::int32_t ParseDecimal(std::string_view text);

// At most four hexadecimal digits from the start of `text`, the first most significant,
// stopping at the first other character; 0 when `text` does not begin with one.
std::int32_t ParseHex4(std::string_view text);

struct CleaningParams {
  std::int32_t impValue = 0;   // after "imp:"
  std::int32_t prnValue = 0;   // after "Prn:"
  std::int32_t passCount = 0;  // after "pass:", or the fixed count of SeriesA printers
};

// The three values of a cleaning answer. `fixedPassCount` (SeriesA) replaces the "pass:"
// value, which is then not looked for. Nullopt when a marker that is needed is missing:
// a value the printer never gave is not made up.
std::optional<CleaningParams> ParseCleaningAnswer(std::string_view answer,
                                                  std::optional<std::int32_t> fixedPassCount);

}  // namespace printer
