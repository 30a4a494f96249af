#include "sorncard/plx/plx_status.h"

namespace sorncard::plx {
namespace {

struct Mapping {
  PlxResult from;
  std::uint8_t to;
};

// Reader statuses that mean the same as a code of the HID reader get that code; the
// transfer failure becomes the HID link's time-out, the echo failure its echo code.
constexpr Mapping kMap[] = {
    {1, 50},  {8, 51},  {9, 32},  {10, 53}, {11, 56}, {12, 29}, {13, 27},
    {14, 28}, {22, 26}, {25, 26}, {27, 26}, {24, 17}, {26, 19},
};

}  // namespace

std::uint8_t PlxStatusMap(PlxResult value) {
  for (const Mapping& entry : kMap) {
    if (entry.from == value) return entry.to;
  }
  return value;
}

}  // namespace sorncard::plx
