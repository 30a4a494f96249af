/*
 * Answers questions about printer types from one constant table, which detection walks as well.
 * The family lookups build on FindModel, so a type without a row belongs to no family.
 */
#include "printer/session/printer_types.h"

#include <array>

namespace printer {
namespace {

// The number and the text in a row must agree, since detection searches for the text and reports
// the number.
constexpr std::array<PrinterModel, 9> kModels{{
    {kPrinterTypeA1, "301", Family::SeriesA, "PrinterTypeA1"},
    {kPrinterTypeA2, "302", Family::SeriesA, "PrinterTypeA2"},
    {kPrinterTypeA3, "303", Family::SeriesA, "PrinterTypeA3"},
    {kPrinterTypeB1, "411", Family::SeriesB, "PrinterTypeB1"},
    {kPrinterTypeB2, "412", Family::SeriesB, "PrinterTypeB2"},
    {kPrinterTypeB3, "413", Family::SeriesB, "PrinterTypeB3"},
    {kPrinterTypeB4, "414", Family::SeriesB, "PrinterTypeB4"},
    {kPrinterTypeC1, "521", Family::SeriesC, "PrinterTypeC1"},
    {kPrinterTypeC2, "522", Family::SeriesC, "PrinterTypeC2"},
}};

}  // namespace

std::span<const PrinterModel> PrinterModels() { return kModels; }

// The result points into the static table, so it stays valid; null means an unknown type.
const PrinterModel* FindModel(std::int32_t type) {
  for (const PrinterModel& model : kModels)
    if (model.type == type) return &model;
  return nullptr;
}

std::optional<Family> FamilyOf(std::int32_t type) {
  const PrinterModel* model = FindModel(type);
  if (model == nullptr) return std::nullopt;
  return model->family;
}

// For an unknown type the empty optional equals no family, so this is false.
bool IsFamily(std::int32_t type, Family family) { return FamilyOf(type) == family; }

bool IsDualSided(std::int32_t type) { return type == kPrinterTypeA3 || type == kPrinterTypeB4; }

}  // namespace printer
