// A MIFARE Classic 1K card: 64 blocks of 16 bytes in 16 sectors, its selection state and
// the one sector it is authenticated for. Every operation returns a reader status byte.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cards/m1_access.h"
#include "cards/type_a.h"
#include "util/hex.h"

namespace sim::cards {

constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kBlockCount = 64;
constexpr std::size_t kDumpSize = kBlockSize * kBlockCount;  // the raw 1024-byte dump

using Block = std::array<std::uint8_t, kBlockSize>;
using Key = std::array<std::uint8_t, 6>;

class M1Card {
 public:
  // A blank card with the given serial: transport trailers (keys FF.., FF 07 80 69).
  explicit M1Card(std::uint32_t serial = 0x4A3B2C1D);

  bool LoadDump(const std::filesystem::path& file, std::string& error);
  bool SaveDump(const std::filesystem::path& file, std::string& error) const;
  const std::array<Block, kBlockCount>& Memory() const { return memory_; }
  void SetBlockRaw(unsigned block, const Block& data) { memory_[block] = data; }

  // Serial number from block 0, little-endian as the reader hands it out.
  std::uint32_t Serial() const;

  // Field and selection. `wakeAll` also wakes a halted card.
  std::uint8_t Request(bool wakeAll, Bytes& atqa);
  std::uint8_t Anticollision(Bytes& uidAndBcc);
  std::uint8_t Select(std::uint32_t serial, Bytes& sak);
  std::uint8_t Halt();
  void FieldReset();  // field off/on: back to idle, unhalted, not authenticated

  std::uint8_t Authenticate(KeyType type, unsigned sector, const Key& key);

  std::uint8_t ReadBlock(unsigned block, Block& out) const;
  std::uint8_t WriteBlock(unsigned block, const Block& data);
  std::uint8_t InitValue(unsigned block, std::int32_t value);
  std::uint8_t ChangeValue(unsigned block, std::int32_t delta, bool increment);
  std::uint8_t ReadValue(unsigned block, std::int32_t& value) const;

  bool IsSelected() const { return selection_.IsActive(); }

 private:
  struct Auth {
    unsigned sector;
    KeyType key;
  };

  std::uint8_t CheckAuthenticated(unsigned block) const;
  std::optional<std::array<AccessBits, 4>> SectorAccess(unsigned sector) const;
  DataRights RightsOn(unsigned block) const;  // block must be a data block
  std::uint8_t WriteTrailer(unsigned block, const Block& data);

  std::array<Block, kBlockCount> memory_{};
  TypeASelection selection_;
  std::optional<Auth> auth_;
};

// Value block layout: value, ~value, value, addr, ~addr, addr, ~addr.
Block MakeValueBlock(std::int32_t value, std::uint8_t address);
std::optional<std::int32_t> ParseValueBlock(const Block& block);

}  // namespace sim::cards
