#include "cards/m1_access.h"

namespace sim::cards {

namespace {

// Who may do something: never, key A, key B, or either.
enum Who : std::uint8_t { N = 0, A = 1, B = 2, AB = 3 };

bool Allows(Who who, KeyType key) {
  return (who & (key == KeyType::A ? A : B)) != 0;
}

// Data blocks, indexed by C1C2C3: read, write, increment, decrement/transfer/restore.
constexpr Who kDataTable[8][4] = {
    {AB, AB, AB, AB},  // 000 transport
    {AB, N, N, AB},    // 001 value block, no increment
    {AB, N, N, N},     // 010 read only
    {B, B, N, N},      // 011
    {AB, B, N, N},     // 100
    {B, N, N, N},      // 101
    {AB, B, B, AB},    // 110 value block
    {N, N, N, N},      // 111 blocked
};

// Trailer, indexed by C1C2C3: write key A, read access bits, write access bits,
// read key B, write key B. Key A itself is never readable.
constexpr Who kTrailerTable[8][5] = {
    {A, A, N, A, A},    // 000
    {A, A, A, A, A},    // 001 transport
    {N, A, N, A, N},    // 010
    {B, AB, B, N, B},   // 011
    {B, AB, N, N, B},   // 100
    {N, AB, B, N, N},   // 101
    {N, AB, N, N, N},   // 110
    {N, AB, N, N, N},   // 111
};

}  // namespace

std::optional<std::array<AccessBits, 4>> DecodeAccess(const std::uint8_t b[3]) {
  // byte 6: ~C2 (high nibble) ~C1 (low); byte 7: C1 (high) ~C3 (low); byte 8: C3, C2.
  const unsigned c1 = b[1] >> 4, c2 = b[2] & 0x0F, c3 = b[2] >> 4;
  const unsigned notC1 = b[0] & 0x0F, notC2 = b[0] >> 4, notC3 = b[1] & 0x0F;
  if ((c1 ^ notC1) != 0x0F || (c2 ^ notC2) != 0x0F || (c3 ^ notC3) != 0x0F) return std::nullopt;
  std::array<AccessBits, 4> conditions{};
  for (unsigned block = 0; block < 4; ++block) {
    conditions[block] = static_cast<AccessBits>(((c1 >> block) & 1) << 2 |
                                                ((c2 >> block) & 1) << 1 | ((c3 >> block) & 1));
  }
  return conditions;
}

std::array<std::uint8_t, 3> EncodeAccess(const std::array<AccessBits, 4>& conditions) {
  unsigned c1 = 0, c2 = 0, c3 = 0;
  for (unsigned block = 0; block < 4; ++block) {
    c1 |= ((conditions[block] >> 2) & 1u) << block;
    c2 |= ((conditions[block] >> 1) & 1u) << block;
    c3 |= (conditions[block] & 1u) << block;
  }
  return {static_cast<std::uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)),
          static_cast<std::uint8_t>(c1 << 4 | (~c3 & 0x0F)),
          static_cast<std::uint8_t>(c3 << 4 | c2)};
}

bool KeyBReadable(AccessBits trailerBits) {
  return trailerBits == 0 || trailerBits == 1 || trailerBits == 2;
}

DataRights DataBlockRights(AccessBits bits, KeyType key, bool keyBReadable) {
  if (key == KeyType::B && keyBReadable) return {false, false, false, false};
  const Who* row = kDataTable[bits & 7];
  return {Allows(row[0], key), Allows(row[1], key), Allows(row[2], key), Allows(row[3], key)};
}

TrailerRights TrailerBlockRights(AccessBits bits, KeyType key) {
  if (key == KeyType::B && KeyBReadable(bits)) return {false, false, false, false, false};
  const Who* row = kTrailerTable[bits & 7];
  return {Allows(row[0], key), Allows(row[1], key), Allows(row[2], key), Allows(row[3], key),
          Allows(row[4], key)};
}

}  // namespace sim::cards
