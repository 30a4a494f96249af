// The duplex setting lives in the queue's default device mode, not in the printer: the
// 16-bit word at byte 4 of the driver-private part that follows the public fields.
#include <cstddef>

#include "printer/session/backend.h"
#include "printer/commands/command_set.h"
#include "printer/session/printer_types.h"

namespace printer {
namespace {
constexpr std::size_t kDmSizeOffset = 68;
constexpr std::size_t kDmDriverExtraOffset = 70;
constexpr std::size_t kDuplexWordOffset = 4;  // inside the private part

std::size_t Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::size_t>(bytes[at] | (bytes[at + 1] << 8));
}
}  // namespace

std::int32_t SetDualSidedMode(PrinterHandle handle, std::int32_t type, std::int32_t mode) {
  if (!IsDualSided(type)) return code::kNotForType;
  if (mode != 0 && mode != 1) return code::kBadArgument;

  platform::PrinterInfo2 info;
  if (!Spooler().GetPrinterInfo2(handle, info)) return code::kNoAnswer;
  std::vector<std::uint8_t>& devMode = info.devMode;
  if (devMode.size() < kDmDriverExtraOffset + 2) return code::kNoAnswer;
  const std::size_t publicSize = Word(devMode, kDmSizeOffset);
  const std::size_t privateSize = Word(devMode, kDmDriverExtraOffset);
  // The word must lie inside the record's own private part, or there is nothing to set.
  const std::size_t at = publicSize + kDuplexWordOffset;
  if (privateSize < kDuplexWordOffset + 2 || at + 2 > devMode.size()) return code::kNoAnswer;
  devMode[at] = static_cast<std::uint8_t>(mode);
  devMode[at + 1] = 0;
  return Spooler().SetPrinterDevMode(handle, devMode) ? code::kOk : code::kNoAnswer;
}

}  // namespace printer
