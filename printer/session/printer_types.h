// The nine printer types. A type's value is its three-digit model code; the family says
// where detection looks for the code and how some commands behave.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace printer {

enum class Family { SeriesA, SeriesB, SeriesC };

struct PrinterModel {
  std::int32_t type;       // the model code, e.g. 303
  std::string_view code;   // the same as text, as it appears in the printer's answers
  Family family;
  std::string_view name;   // as shown in the debug output
};

constexpr std::int32_t kPrinterTypeA1 = 301;
constexpr std::int32_t kPrinterTypeA2 = 302;
constexpr std::int32_t kPrinterTypeA3 = 303;
constexpr std::int32_t kPrinterTypeB1 = 411;
constexpr std::int32_t kPrinterTypeB2 = 412;
constexpr std::int32_t kPrinterTypeB3 = 413;
constexpr std::int32_t kPrinterTypeB4 = 414;
constexpr std::int32_t kPrinterTypeC1 = 521;
constexpr std::int32_t kPrinterTypeC2 = 522;

// All nine in detection order: the SeriesA and SeriesB codes are looked for in the
// options reply, the SeriesC codes in the device ID.
std::span<const PrinterModel> PrinterModels();

const PrinterModel* FindModel(std::int32_t type);
std::optional<Family> FamilyOf(std::int32_t type);
bool IsFamily(std::int32_t type, Family family);

// Types that print both sides: card flip and the duplex setting.
bool IsDualSided(std::int32_t type);

}  // namespace printer
