#include "readerlink/trace_mask.h"

#include <algorithm>
#include <cstdint>

#include "readerlink/frame.h"

namespace readerlink {

namespace {

// Where the keys stand in a request's payload (which starts at report byte 7).
struct KeyField {
  std::uint8_t command;
  std::size_t offset, length;
};
constexpr KeyField kKeyFields[] = {
    {0x08, 2, 6},   // M1_LoadKey: type, sector, key
    {0x0A, 2, 6},   // M1_DirectAuthKey: type, sector, key
    {0x12, 1, 6},   // M1_ChangeCB: sector, key A, ...
    {0x12, 12, 6},  // ... four access bytes, the further byte, key B
};
constexpr std::size_t kPayloadStart = 7;

}  // namespace

platform::Report MaskKeysForTrace(const platform::Report& report) {
  platform::Report shown = report;
  if (!std::equal(std::begin(kFrameHeader), std::end(kFrameHeader), report.begin() + 1)) return shown;
  for (const KeyField& field : kKeyFields) {
    if (report[6] != field.command) continue;
    const std::size_t from = kPayloadStart + field.offset;
    std::fill(shown.begin() + static_cast<std::ptrdiff_t>(from),
              shown.begin() + static_cast<std::ptrdiff_t>(std::min(from + field.length, shown.size())), 0);
  }
  return shown;
}

}  // namespace readerlink
