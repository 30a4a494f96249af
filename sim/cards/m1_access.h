// Access conditions of a MIFARE Classic 1K sector: three bits C1 C2 C3 per block, kept
// in trailer bytes 6-8 together with their inverted copies.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace sim::cards {

enum class KeyType : std::uint8_t { A = 0, B = 1 };

// C1 C2 C3 of one block as a number C1<<2 | C2<<1 | C3.
using AccessBits = std::uint8_t;

// The four conditions of a sector (index 3 = trailer), or nullopt when the inverted
// copies do not match: such a sector is blocked.
std::optional<std::array<AccessBits, 4>> DecodeAccess(const std::uint8_t bytes6to8[3]);
std::array<std::uint8_t, 3> EncodeAccess(const std::array<AccessBits, 4>& conditions);

// What a key may do on a data block under condition `bits`.
struct DataRights {
  bool read, write, increment, decrement;  // decrement also covers transfer and restore
};
DataRights DataBlockRights(AccessBits bits, KeyType key, bool keyBReadable);

// What a key may do on the trailer under condition `bits`.
struct TrailerRights {
  bool writeKeyA, readAccess, writeAccess, readKeyB, writeKeyB;
};
TrailerRights TrailerBlockRights(AccessBits bits, KeyType key);

// Under these trailer conditions key B is readable, and then it is no key: the card
// refuses every access after an authentication with it.
bool KeyBReadable(AccessBits trailerBits);

}  // namespace sim::cards
