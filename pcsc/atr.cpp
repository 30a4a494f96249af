#include "pcsc/atr.h"

#include <algorithm>

namespace pcsc {
namespace {

// T0 of an ATS: bits 4, 5 and 6 announce TA, TB and TC.
constexpr std::uint8_t kInterfaceBits[] = {0x10, 0x20, 0x40};
// An ATR's T0 carries the count of historical bytes in four bits.
constexpr std::size_t kMaxHistorical = 15;

}  // namespace

Bytes HistoricalBytes(std::span<const std::uint8_t> ats) {
  if (ats.size() < 2) return {};
  // TL counts itself; a reader that sends less than TL announces gives what it sent.
  const std::size_t end = std::min<std::size_t>(ats[0], ats.size());
  std::size_t start = 2;
  for (std::uint8_t bit : kInterfaceBits) {
    if ((ats[1] & bit) != 0) ++start;
  }
  if (start >= end) return {};
  const std::size_t count = std::min(end - start, kMaxHistorical);
  return Bytes(ats.begin() + static_cast<std::ptrdiff_t>(start),
               ats.begin() + static_cast<std::ptrdiff_t>(start + count));
}

Bytes AtrFromAts(std::span<const std::uint8_t> ats) {
  const Bytes historical = HistoricalBytes(ats);
  Bytes atr;
  atr.reserve(historical.size() + 5);
  for (std::uint8_t b : {std::uint8_t{0x3B}, static_cast<std::uint8_t>(0x80 | historical.size()),
                         std::uint8_t{0x80}, std::uint8_t{0x01}}) {
    atr.push_back(b);
  }
  atr.insert(atr.end(), historical.begin(), historical.end());
  std::uint8_t tck = 0;
  for (std::size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
  atr.push_back(tck);
  return atr;
}

Bytes PsamAtr(std::span<const std::uint8_t> answer) {
  const std::size_t count = std::min(answer.size(), kMaxAtr);
  return Bytes(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace pcsc
