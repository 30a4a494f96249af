/*
 * Carries out MIFARE Classic operations on an array of 64 blocks. The usual path is Request,
 * Anticollision, Select and Authenticate, then block or value operations. Each of those calls
 * CheckAuthenticated first, then decodes the access bits from the sector's trailer and asks the
 * rights functions what the key may do. The open sector and its key live in auth_, which RightsOn
 * and WriteTrailer read without a test, so that first check must stay in front. Rights are worked
 * out anew on each call, so a rewritten trailer counts from the next operation.
 */
#include "cards/m1_card.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "reader/status_codes.h"

namespace sim::cards {

namespace st = sim::reader::status;

namespace {

// Key A, four access bytes, key B. FF 07 80 decodes to C1=0, C2=0, C3=8: condition 000 for the
// data blocks and 001 for the trailer. Under 001 key B is readable, so only key A has rights.
constexpr Block kTransportTrailer = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                                     0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool IsTrailer(unsigned block) { return block % 4 == 3; }

}  // namespace

// Value 100 at address 5 gives 64 00 00 00, 9B FF FF FF, 64 00 00 00, 05 FA 05 FA. The unsigned
// copy lets negative values shift out as plain two's complement bytes.
Block MakeValueBlock(std::int32_t value, std::uint8_t address) {
  Block block{};
  const auto v = static_cast<std::uint32_t>(value);
  for (unsigned i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint8_t>(v >> (8 * i));
    block[i] = byte;
    block[4 + i] = static_cast<std::uint8_t>(~byte);
    block[8 + i] = byte;
  }
  block[12] = address;
  block[13] = static_cast<std::uint8_t>(~address);
  block[14] = address;
  block[15] = static_cast<std::uint8_t>(~address);
  return block;
}

// Accepts a block only when all copies agree. A block of zeros fails, since byte 4 would have to
// be FF.
std::optional<std::int32_t> ParseValueBlock(const Block& block) {
  for (unsigned i = 0; i < 4; ++i) {
    // The cast matters: ~ works on int, so without it the inverse would never equal a byte.
    if (block[i] != block[8 + i] || block[i] != static_cast<std::uint8_t>(~block[4 + i])) {
      return std::nullopt;
    }
  }
  if (block[12] != block[14] || block[13] != block[15] ||
      block[12] != static_cast<std::uint8_t>(~block[13])) {
    return std::nullopt;
  }
  std::uint32_t v = 0;
  for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(block[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// The default serial 4A3B2C1D is stored as 1D 2C 3B 4A, and the XOR of those four bytes gives the
// BCC 40.
M1Card::M1Card(std::uint32_t serial) {
  Block& manufacturer = memory_[0];
  std::uint8_t bcc = 0;
  for (unsigned i = 0; i < 4; ++i) {
    manufacturer[i] = static_cast<std::uint8_t>(serial >> (8 * i));
    bcc ^= manufacturer[i];
  }
  manufacturer[4] = bcc;
  manufacturer[5] = 0x08;  // SAK of a 1K card
  manufacturer[6] = 0x04;  // ATQA
  manufacturer[7] = 0x00;
  for (unsigned i = 8; i < kBlockSize; ++i) manufacturer[i] = static_cast<std::uint8_t>(0x60 + i);
  for (unsigned sector = 0; sector < 16; ++sector) memory_[sector * 4 + 3] = kTransportTrailer;
}

bool M1Card::LoadDump(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open " + file.string();
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is tested before memory is touched, so a refused dump leaves the card as it was.
  if (bytes.size() != kDumpSize) {
    error = file.string() + " holds " + std::to_string(bytes.size()) + " bytes, not 1024";
    return false;
  }
  for (std::size_t i = 0; i < kDumpSize; ++i) {
    memory_[i / kBlockSize][i % kBlockSize] = static_cast<std::uint8_t>(bytes[i]);
  }
  // The dump may bring another serial and other keys, so the old selection and authentication must
  // not live on.
  FieldReset();
  return true;
}

// Writes the raw blocks, key A included, which ReadBlock masks. An existing file is emptied first,
// so a failed save does not keep its old content.
bool M1Card::SaveDump(const std::filesystem::path& file, std::string& error) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (const Block& block : memory_) {
    out.write(reinterpret_cast<const char*>(block.data()), kBlockSize);
  }
  // Closing flushes the buffer, so the test below also catches late write errors, besides a failed
  // open.
  out.close();
  if (!out) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

std::uint32_t M1Card::Serial() const {
  std::uint32_t serial = 0;
  for (unsigned i = 0; i < 4; ++i) serial |= static_cast<std::uint32_t>(memory_[0][i]) << (8 * i);
  return serial;
}

std::uint8_t M1Card::Request(bool wakeAll, Bytes& atqa) {
  // A nonzero status is a refusal and returns before auth_ is cleared; only a successful request
  // ends the authentication.
  if (const auto s = selection_.Request(wakeAll)) return s;
  auth_.reset();
  // Taken from block 0, so a loaded dump decides the answer, as it does for the SAK in Select.
  atqa = {memory_[0][6], memory_[0][7]};
  return st::kOk;
}

// Serial and BCC as block 0 holds them.
std::uint8_t M1Card::Anticollision(Bytes& uidAndBcc) {
  if (const auto s = selection_.Anticollision()) return s;
  uidAndBcc.assign(memory_[0].begin(), memory_[0].begin() + 5);
  return st::kOk;
}

std::uint8_t M1Card::Select(std::uint32_t serial, Bytes& sak) {
  if (const auto s = selection_.Select(serial == Serial())) return s;
  auth_.reset();
  sak = {memory_[0][5]};
  return st::kOk;
}

std::uint8_t M1Card::Halt() {
  if (const auto s = selection_.Halt()) return s;
  auth_.reset();
  return st::kOk;
}

void M1Card::FieldReset() {
  selection_.FieldReset();
  auth_.reset();
}

std::uint8_t M1Card::Authenticate(KeyType type, unsigned sector, const Key& key) {
  if (!IsSelected()) return st::kNoCard;
  if (sector >= 16) return st::kBadParameter;
  const Block& trailer = memory_[sector * 4 + 3];
  // Key A starts at trailer byte 0, key B at byte 10.
  const auto* stored = trailer.data() + (type == KeyType::A ? 0 : 10);
  // Cleared before the comparison, so a wrong key also closes the sector that was open. A readable
  // key B still authenticates here; the rights functions then grant it nothing.
  auth_.reset();
  if (!std::equal(key.begin(), key.end(), stored)) return st::kAuthRefused;
  auth_ = Auth{sector, type};
  return st::kOk;
}

std::uint8_t M1Card::CheckAuthenticated(unsigned block) const {
  if (!IsSelected()) return st::kNoCard;
  if (block >= kBlockCount) return st::kBadParameter;
  // Authentication covers one sector: with sector 1 open, blocks 4 to 7 pass and block 8 does not.
  if (!auth_ || auth_->sector != block / 4) return st::kNotAuthenticated;
  return st::kOk;
}

std::optional<std::array<AccessBits, 4>> M1Card::SectorAccess(unsigned sector) const {
  return DecodeAccess(memory_[sector * 4 + 3].data() + 6);
}

// Needs auth_ set, so call it after CheckAuthenticated. The trailer's condition comes in too,
// because it decides whether key B counts as a key.
DataRights M1Card::RightsOn(unsigned block) const {
  const auto access = SectorAccess(block / 4);
  if (!access) return {false, false, false, false};
  return DataBlockRights((*access)[block % 4], auth_->key, KeyBReadable((*access)[3]));
}

std::uint8_t M1Card::ReadBlock(unsigned block, Block& out) const {
  if (const auto s = CheckAuthenticated(block)) return s;
  const auto access = SectorAccess(block / 4);
  if (!access) return st::kBadAccessBits;
  const Block& stored = memory_[block];
  if (!IsTrailer(block)) {
    if (!RightsOn(block).read) return st::kAccessRefused;
    out = stored;
    return st::kOk;
  }
  const TrailerRights rights = TrailerBlockRights((*access)[3], auth_->key);
  // One readable part is enough; the parts the key may not read stay zero in `out`. With the
  // transport trailer, key A sees the access bytes and key B.
  if (!rights.readAccess && !rights.readKeyB) return st::kAccessRefused;
  out.fill(0);  // key A never reads back
  if (rights.readAccess) std::copy(stored.begin() + 6, stored.begin() + 10, out.begin() + 6);
  if (rights.readKeyB) std::copy(stored.begin() + 10, stored.end(), out.begin() + 10);
  return st::kOk;
}

std::uint8_t M1Card::WriteBlock(unsigned block, const Block& data) {
  if (const auto s = CheckAuthenticated(block)) return s;
  if (!SectorAccess(block / 4)) return st::kBadAccessBits;
  // Refused whatever the access bits say; only LoadDump and SetBlockRaw change block 0 after
  // construction.
  if (block == 0) return st::kAccessRefused;  // manufacturer block
  if (IsTrailer(block)) return WriteTrailer(block, data);
  if (!RightsOn(block).write) return st::kAccessRefused;
  memory_[block] = data;
  return st::kOk;
}

// Each part of the trailer changes only where the key may write it; a write that may
// change nothing is refused, and so are new access bits whose inverted copies do not
// match (they would block the sector for good).
std::uint8_t M1Card::WriteTrailer(unsigned block, const Block& data) {
  // Dereferenced below without a test, because WriteBlock has already refused a sector whose bits
  // do not decode.
  const auto access = SectorAccess(block / 4);
  const TrailerRights rights = TrailerBlockRights((*access)[3], auth_->key);
  if (!rights.writeKeyA && !rights.writeAccess && !rights.writeKeyB) return st::kAccessRefused;
  // New access bits are tested only if the key may write them; otherwise they are ignored. All
  // refusals come before the first copy, so a refused write changes nothing.
  if (rights.writeAccess && !DecodeAccess(data.data() + 6)) return st::kBadAccessBits;
  Block& stored = memory_[block];
  if (rights.writeKeyA) std::copy(data.begin(), data.begin() + 6, stored.begin());
  if (rights.writeAccess) std::copy(data.begin() + 6, data.begin() + 10, stored.begin() + 6);
  if (rights.writeKeyB) std::copy(data.begin() + 10, data.end(), stored.begin() + 10);
  return st::kOk;
}

// Needs only the write right and overwrites whatever the block held. The block's own number
// becomes the address byte.
std::uint8_t M1Card::InitValue(unsigned block, std::int32_t value) {
  if (const auto s = CheckAuthenticated(block)) return s;
  if (!SectorAccess(block / 4)) return st::kBadAccessBits;
  if (block == 0 || IsTrailer(block) || !RightsOn(block).write) return st::kAccessRefused;
  memory_[block] = MakeValueBlock(value, static_cast<std::uint8_t>(block));
  return st::kOk;
}

std::uint8_t M1Card::ChangeValue(unsigned block, std::int32_t delta, bool increment) {
  if (const auto s = CheckAuthenticated(block)) return s;
  if (!SectorAccess(block / 4)) return st::kBadAccessBits;
  if (block == 0 || IsTrailer(block)) return st::kAccessRefused;
  // The reader transfers the result back into the same block, so both rights count.
  const DataRights rights = RightsOn(block);
  // An increment needs both rights: under condition 110 key A may decrement, but only key B may
  // increment.
  if (!rights.decrement || (increment && !rights.increment)) return st::kAccessRefused;
  const auto current = ParseValueBlock(memory_[block]);
  if (!current) return st::kBadValueBlock;
  // Computed in 64 bits so that overflow shows: 2147483647 plus 1 is refused below and the block
  // keeps its value.
  const std::int64_t result = increment ? std::int64_t{*current} + delta
                                        : std::int64_t{*current} - delta;
  if (result < INT32_MIN || result > INT32_MAX) return st::kBadValueBlock;
  // Keeps the address byte already stored, which need not be the block's number.
  memory_[block] = MakeValueBlock(static_cast<std::int32_t>(result), memory_[block][12]);
  return st::kOk;
}

// `value` is set only on success; a refusal or a malformed block leaves it as the caller had it.
std::uint8_t M1Card::ReadValue(unsigned block, std::int32_t& value) const {
  if (const auto s = CheckAuthenticated(block)) return s;
  if (!SectorAccess(block / 4)) return st::kBadAccessBits;
  if (block == 0 || IsTrailer(block) || !RightsOn(block).read) return st::kAccessRefused;
  const auto parsed = ParseValueBlock(memory_[block]);
  if (!parsed) return st::kBadValueBlock;
  value = *parsed;
  return st::kOk;
}

}  // namespace sim::cards
