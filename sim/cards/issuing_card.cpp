/*
 * Answers the issuing card's commands on a file tree held in memory. Execute picks a handler by
 * CLA and INS from kCommands and leaves other commands to RunCommon. Secured record writes and
 * signing both go through CheckMac, which turns a stored key and the last challenge into a session
 * key, so they need a current file and an 8-byte challenge first. ExternalAuthenticate works from
 * the challenges as well, but compares a cryptogram and counts tries per key. Fresh sets the tree,
 * the keys and the counters back together.
 */
#include "cards/issuing_card.h"

#include <algorithm>
#include <utility>

namespace sim::cards {

namespace {

constexpr std::uint16_t kDdf1 = 0xDDF1, kDf01 = 0xDF01, kDf02 = 0xDF02, kDf03 = 0xDF03;

// Counts up from `start` and wraps at `modulo`, which must be 1 to 256 for the values to fit a
// byte. With modulo 251 the byte at offset 256 is 5, not 0, so data read from a wrong 256-byte
// page shows.
Bytes Pattern(std::size_t size, std::size_t start, std::size_t modulo) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((start + i) % modulo);
  return bytes;
}

// Each item is a number counted from 1 and a zero length: 01 00, 02 00 and so on.
std::vector<Bytes> EmptyItems(std::size_t count) {
  std::vector<Bytes> records;
  for (std::size_t i = 0; i < count; ++i) records.push_back({static_cast<std::uint8_t>(i + 1), 0x00});
  return records;
}

std::unique_ptr<CardFile> BuildTree() {
  using Kind = CardFile::Kind;
  auto mf = MakeDirectory(kMasterFile);
  mf->Add(MakeBinary(0x0015, Pattern(30, 0xA0, 256), false));
  mf->Add(MakeBinary(0x0018, Pattern(240, 0, 256), false));
  CardFile* ddf1 = mf->Add(MakeDirectory(kDdf1));
  CardFile* ef05 = ddf1->Add(MakeRecords(
      Kind::Records, 0xEF05, 200, 8,
      {CardNumberRecord(), {0x3A, 0x02, 0x11, 0x22}, {0x3B, 0x04, 0x20, 0x26, 0x12, 0x23},
       {0x3C, 0x01, 0x00}}));
  // Sign tests this flag. Here only the two files directly under DDF1 get it, not the EF05 files
  // of the directories below, which share the id.
  ef05->signable = true;
  CardFile* ef06 = ddf1->Add(MakeRecords(
      Kind::Records, 0xEF06, 200, 8,
      {{0x40, 0x02, 0x00, 0x00}, {0x41, 0x02, 0x00, 0x00}, {0x42, 0x02, 0x00, 0x00},
       {0x43, 0x02, 0x00, 0x00}}));
  ef06->signable = true;
  ddf1->Add(MakeBinary(0xEF15, Pattern(1024, 0, 251), true));
  for (const std::uint16_t id : {kDf01, kDf02, kDf03}) {
    CardFile* df = ddf1->Add(MakeDirectory(id));
    df->Add(MakeRecords(Kind::Records, 0xEF05, 200, 8, EmptyItems(8)));
    // Only DF02 gets append files, so in this tree a secured append can succeed only there, under
    // DF02's write key.
    if (id == kDf02) {
      df->Add(MakeRecords(Kind::AppendRecords, 0xEF07, 120, 20));
      df->Add(MakeRecords(Kind::AppendRecords, 0xEF08, 24, 20));
    }
  }
  return mf;
}

// Psam::KeyInit also calls CardKey, with factors taken from its command, and then diversifies by
// the challenge as CheckMac does. Both sides must use the same name and factors to reach one
// session key.
crypto::Key Personalised(KeyName name) {
  return CardKey(name, AtsFactor(), CardNumberFactor()).value_or(crypto::Key{});
}

}  // namespace

// The base class wants a tree at construction; Fresh then replaces it, so a new card and a reset
// one are set up by the same code.
IssuingCard::IssuingCard() : FileCard(BuildTree()) { Fresh(); }

void IssuingCard::Fresh() {
  ReplaceTree(BuildTree());
  writeKeys_ = {{kDdf1, Personalised({0x28, 0x02})},
                {kDf01, Personalised({0x28, 0x03})},
                {kDf02, Personalised({0x48, 0x04})},
                {kDf03, Personalised({0x48, 0x05})}};
  // Same name and factors as DF03's write key, so both hold the same value.
  signKey_ = Personalised({0x48, 0x05});
  // Reference 04 takes the terminal's value in the clear; 05-07 the earlier challenge.
  const auto auth = [](std::uint8_t ref, KeyName name) {
    return std::pair{ref, AuthKey{Personalised(name), ref != 0x04, kAuthTries}};
  };
  authKeys_ = {
      {kMasterFile, {auth(0x04, {0x47, 0x31}), auth(0x05, {0x27, 0x2A})}},
      {kDdf1, {auth(0x04, {0x47, 0x32}), auth(0x05, {0x27, 0x2B}), auth(0x06, {0x27, 0x30})}},
      {kDf01, {auth(0x04, {0x47, 0x33}), auth(0x05, {0x47, 0x2C})}},
      {kDf02, {auth(0x04, {0x47, 0x34}), auth(0x05, {0x47, 0x2F})}},
      {kDf03, {auth(0x06, {0x47, 0x2D}), auth(0x07, {0x47, 0x2E})}},
  };
  spoilMac_ = false;
}

// The card's own commands; the rest are those of every file card.
const IssuingCard::Command IssuingCard::kCommands[] = {
    {0x04, 0xDC, &IssuingCard::SecuredRecord},    {0x04, 0xE2, &IssuingCard::SecuredRecord},
    {0x84, 0xD2, &IssuingCard::Sign},             {0x84, 0x0C, &IssuingCard::Sign},
    {0x00, 0x82, &IssuingCard::ExternalAuthenticate},
    {0x00, 0xDC, &IssuingCard::PlainRecordWrite}, {0x00, 0xE2, &IssuingCard::PlainRecordWrite},
};

// The command must hold its four header bytes: the table search and the handlers index them
// directly.
Bytes IssuingCard::Execute(const Bytes& command) {
  for (const Command& row : kCommands) {
    if (row.cla == command[0] && row.ins == command[1]) return (this->*(row.run))(command);
  }
  return RunCommon(command);
}

// Every record file takes writes under secure messaging only.
Bytes IssuingCard::PlainRecordWrite(const Bytes&) { return Sw(sw::kSecurityNotSatisfied); }

// `session` is filled before the MAC is compared, so callers may use it only after a 0 result.
std::uint16_t IssuingCard::CheckMac(const Bytes& command, const crypto::Key& key,
                                    crypto::Key& session) {
  const auto& challenge = LastChallenge();
  if (!challenge || challenge->size() != 8) return sw::kNoChallenge;
  const auto sessionKey = crypto::Diversify(key, *challenge);
  if (!sessionKey) return sw::kInternal;
  session = *sessionKey;
  Bytes mac(command.end() - 4, command.end());
  // The exchange clears the flag, so one command is hit. A command refused before this point
  // leaves it armed for the next.
  if (std::exchange(spoilMac_, false)) mac[3] ^= 0x01;
  // The MAC covers everything before its own four bytes, header and Lc included, padded and
  // chained from a zero initial value.
  const auto expected =
      crypto::CbcMac(session, Bytes(crypto::kBlockSize, 0), crypto::Pad(Bytes(command.begin(), command.end() - 4)));
  if (!expected) return sw::kInternal;
  return std::equal(mac.begin(), mac.end(), expected->begin()) ? 0 : sw::kBadMac;
}

// 04 DC P1=record 04 / 04 E2 00 00, Lc, the enciphered block (length byte, record,
// padding) and a 4-byte MAC over header and cipher text.
Bytes IssuingCard::SecuredRecord(const Bytes& command) {
  const bool append = command[1] == 0xE2;
  if (append ? (command[2] != 0 || command[3] != 0) : (command[2] == 0 || command[3] != 0x04)) {
    return Sw(sw::kBadP1P2);
  }
  const auto data = CommandData(command);
  // At least one cipher block plus the MAC, then whole blocks only: 20, 36, 52 bytes and so on.
  if (!data || data->size() < 4 + crypto::kBlockSize || (data->size() - 4) % crypto::kBlockSize) {
    return Sw(sw::kWrongLength);
  }
  if (!currentEf_) return Sw(sw::kNoCurrentEf);
  const auto wanted = append ? CardFile::Kind::AppendRecords : CardFile::Kind::Records;
  if (currentEf_->kind != wanted) return Sw(sw::kIncompatibleFile);
  // The key follows the directory holding the file, not the file itself.
  const auto key = writeKeys_.find(currentEf_->parent->id);
  if (key == writeKeys_.end()) return Sw(sw::kKeyNotFound);
  crypto::Key session{};
  if (const auto refused = CheckMac(command, key->second, session)) return Sw(refused);

  const auto clear = crypto::DecryptEcb(session, Bytes(data->begin(), data->end() - 4));
  const auto block = clear ? crypto::Unpad(*clear) : std::nullopt;
  // The length byte must account for all that is left after unpadding: 04 3A 02 11 22 passes, as 4
  // + 1 is 5. A bad block gets the same answer as a bad MAC.
  if (!block || block->empty() || std::size_t{(*block)[0]} + 1 != block->size()) {
    return Sw(sw::kBadMac);
  }
  Bytes record(block->begin() + 1, block->end());

  CardFile& file = *currentEf_;
  if (append) {
    if (record.size() != file.recordSize) return Sw(sw::kWrongLength);
    if (file.records.size() >= file.maxRecords) return Sw(sw::kNoSpace);
    file.records.push_back(std::move(record));
    return Sw(sw::kOk);
  }
  if (record.empty()) return Sw(sw::kWrongLength);
  // Records count from 1: with four records, P1=04 replaces index 3 and P1=05 is refused, so an
  // update never adds a record.
  if (command[2] > file.records.size()) return Sw(sw::kRecordNotFound);
  if (record.size() > file.recordSize) return Sw(sw::kNoSpace);
  file.records[command[2] - 1u] = std::move(record);
  file.signedRecords.erase(command[2]);  // a rewritten record loses its signature
  return Sw(sw::kOk);
}

// 84 D2 (sign) / 84 0C (withdraw the signature) P1=record 04 04 and a MAC over the header.
Bytes IssuingCard::Sign(const Bytes& command) {
  if (command[2] == 0 || command[3] != 0x04) return Sw(sw::kBadP1P2);
  const auto data = CommandData(command);
  if (!data || data->size() != 4) return Sw(sw::kWrongLength);
  if (!currentEf_) return Sw(sw::kNoCurrentEf);
  if (!currentEf_->signable) return Sw(sw::kIncompatibleFile);
  if (command[2] > currentEf_->records.size()) return Sw(sw::kRecordNotFound);
  crypto::Key session{};
  // INS is among the bytes under the MAC, so a MAC made for signing does not serve to withdraw a
  // signature.
  if (const auto refused = CheckMac(command, signKey_, session)) return Sw(refused);
  if (command[1] == 0xD2) {
    currentEf_->signedRecords.insert(command[2]);
  } else {
    currentEf_->signedRecords.erase(command[2]);
  }
  return Sw(sw::kOk);
}

// 00 82 00 P2 11: cryptogram (8), clear value (8), 01. P2 with the high bit names a key
// of the current directory, without it one of the master file.
Bytes IssuingCard::ExternalAuthenticate(const Bytes& command) {
  if (command[2] != 0) return Sw(sw::kBadP1P2);
  const auto data = CommandData(command);
  if (!data || data->size() != 17) return Sw(sw::kWrongLength);
  // P2=85 means reference 05 of the current directory, P2=05 reference 05 of the master file.
  const std::uint16_t directory = (command[3] & 0x80) ? currentDf_->id : kMasterFile;
  auto& keys = authKeys_[directory];
  const auto found = keys.find(command[3] & 0x7F);
  if (found == keys.end()) return Sw(sw::kKeyNotFound);
  AuthKey& key = found->second;
  // A counter at zero stays there until Fresh, because success resets it only past this test.
  if (key.tries == 0) return Sw(sw::kBlocked);
  const auto& last = LastChallenge();
  const auto& earlier = EarlierChallenge();
  if (!last || last->size() != 8) return Sw(sw::kNoChallenge);
  if (key.echoesChallenge && (!earlier || earlier->size() != 8)) return Sw(sw::kNoChallenge);
  if ((*data)[16] != 0x01) return Sw(sw::kBadData);

  const Bytes clear(data->begin() + 8, data->begin() + 16);
  Bytes block = clear;
  // The 8-byte clear value fills the first half of the cipher block; the rest is zero.
  block.resize(crypto::kBlockSize, 0x00);
  const auto session = crypto::Diversify(key.key, *last);
  const auto cipher = session ? crypto::EncryptEcb(*session, block) : std::nullopt;
  if (!cipher) return Sw(sw::kInternal);
  const Bytes expected = crypto::FoldHalves(*cipher);
  // For keys that echo the challenge a right cryptogram is not enough: the clear value must also
  // equal the earlier challenge.
  const bool match = std::equal(expected.begin(), expected.end(), data->begin()) &&
                     (!key.echoesChallenge || clear == *earlier);
  if (match) {
    key.tries = kAuthTries;
    return Sw(sw::kOk);
  }
  // Only a failed comparison costs a try; the refusals above leave the counter alone.
  --key.tries;
  // The tries left go into the low four bits, E after the first miss. A kAuthTries above 15 could
  // spill out of them.
  return Sw(static_cast<std::uint16_t>(sw::kAuthFailed | key.tries));
}

}  // namespace sim::cards
