// The keys of an M1 card, sector by sector, for dumping and restoring whole cards.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "cli.h"

namespace cardstation {

constexpr int kM1Sectors = 16;
constexpr std::size_t kM1ImageSize = 1024;  // 64 blocks of 16 bytes

struct SectorKeys {
  std::optional<Bytes> a, b;  // 6 bytes each; absent when not known
};
using CardKeys = std::array<SectorKeys, kM1Sectors>;

// The three access-bit bytes of a trailer (its bytes 6 to 8) agree with their inverted
// copies; a trailer whose copies disagree would block its sector for good.
bool AccessBitsConsistent(const std::uint8_t* accessBits);

// The same key for every sector (--key HEX, as key B with --key-b).
CardKeys SameKeyEverywhere(const Bytes& key, bool keyB);

// A keys file: either a text file with one line per sector, "SECTOR KEYA KEYB" (a key
// written "-" is not known; sectors not listed have no keys; # starts a comment), or a
// raw 1024-byte card dump, whose sector trailers give key A (bytes 0-5) and key B
// (bytes 10-15). Nullopt with `error` naming the file and line when it does not parse.
std::optional<CardKeys> ReadKeysFile(const std::string& file, std::string& error);

}  // namespace cardstation
