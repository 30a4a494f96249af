// The answers to reset the driver reports for its slots. A contactless card has no ATR of
// its own: PC/SC readers make one up, from the ATS for a CPU card and a fixed one for a
// storage card. A PSAM's ATR is its own, as the reader hands it over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pcsc {

using Bytes = std::vector<std::uint8_t>;

// Longest ATR a PC/SC reader reports.
constexpr std::size_t kMaxAtr = 33;

// MIFARE Classic 1K in the field: the storage-card ATR (standard RID, card name 00 01).
inline constexpr std::array<std::uint8_t, 20> kClassic1kAtr = {
    0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
    0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};

// The historical bytes of an ATS (TL, T0, the interface bytes T0 announces, then the
// historical bytes up to TL). A short or empty ATS gives what it holds, at most 15 bytes.
Bytes HistoricalBytes(std::span<const std::uint8_t> ats);

// 3B 8n 80 01, the n historical bytes of the ATS, and TCK (the XOR of T0 to the last
// historical byte).
Bytes AtrFromAts(std::span<const std::uint8_t> ats);

// A PSAM's ATR as the reader gave it, cut to kMaxAtr bytes.
Bytes PsamAtr(std::span<const std::uint8_t> answer);

}  // namespace pcsc
