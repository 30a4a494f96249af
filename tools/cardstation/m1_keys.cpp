/*
 * Builds the per-sector key table that whole-card dump and restore walk through, and checks access
 * bits before they are written. The table comes either from one key copied to every sector or from
 * a file, and a sector with no key keeps empty slots, which those commands skip. Nothing here
 * talks to a card.
 */
#include "m1_keys.h"

#include <sstream>

namespace cardstation {

bool AccessBitsConsistent(const std::uint8_t* accessBits) {
  const unsigned b6 = accessBits[0], b7 = accessBits[1], b8 = accessBits[2];
  // Each half-byte is compared with the complement of its partner. For FF 07 80, the low F of FF
  // matches inverted 0, its high F inverted 0, and the 7 of 07 inverted 8.
  return (b6 & 0x0F) == (~b7 >> 4 & 0x0F) && (b6 >> 4) == (~b8 & 0x0F) &&
         (b7 & 0x0F) == (~b8 >> 4 & 0x0F);
}

CardKeys SameKeyEverywhere(const Bytes& key, bool keyB) {
  CardKeys keys;
  for (SectorKeys& sector : keys) (keyB ? sector.b : sector.a) = key;
  return keys;
}

std::optional<CardKeys> ReadKeysFile(const std::string& file, std::string& error) {
  Bytes bytes;
  if (!ReadWholeFile(file, bytes, error, "the keys file ")) return std::nullopt;
  const std::string content(bytes.begin(), bytes.end());
  CardKeys keys;
  // The zero byte tells a dump from a text file that happens to be 1024 bytes long.
  if (content.size() == kM1ImageSize && content.find('\0') != std::string::npos) {
    for (int sector = 0; sector < kM1Sectors; ++sector) {
      // Sector 2's trailer starts at 2 * 64 + 48 = 176.
      const auto* trailer = reinterpret_cast<const std::uint8_t*>(content.data()) + sector * 64 + 48;
      keys[static_cast<std::size_t>(sector)].a = Bytes(trailer, trailer + 6);
      keys[static_cast<std::size_t>(sector)].b = Bytes(trailer + 10, trailer + 16);
    }
    return keys;
  }
  std::istringstream lines(content);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::string sectorText, a, b, extra;
    // Blank and comment-only lines are skipped but still counted, so error messages give the true
    // line number.
    if (!(fields >> sectorText)) continue;
    const std::string where = file + ":" + std::to_string(number);
    if (!(fields >> a >> b) || (fields >> extra)) {
      error = where + ": a line is SECTOR KEYA KEYB";
      return std::nullopt;
    }
    const auto sector = ParseNumberArg(where + ": SECTOR", sectorText, 0, kM1Sectors - 1, error);
    if (!sector) return std::nullopt;
    // A sector listed twice is merged: a later key replaces the earlier one, while "-" leaves it
    // in place.
    SectorKeys& entry = keys[static_cast<std::size_t>(*sector)];
    for (auto [text, slot, name] : {std::tuple{&a, &entry.a, "KEYA"}, std::tuple{&b, &entry.b, "KEYB"}}) {
      if (*text == "-") continue;
      const auto key = ParseHexArg(where + ": " + name, *text, 6, 6, error);
      if (!key) return std::nullopt;
      *slot = *key;
    }
  }
  return keys;
}

}  // namespace cardstation
