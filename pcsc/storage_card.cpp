#include "pcsc/storage_card.h"

#include <algorithm>

#include "readerlink/m1_commands.h"

namespace pcsc {
namespace {

using Bytes = std::vector<std::uint8_t>;
using readerlink::ResultCode;

constexpr std::uint16_t kDone = 0x9000;
constexpr std::uint16_t kRefused = 0x6300;
constexpr std::uint16_t kNotAuthenticated = 0x6982;
constexpr std::uint16_t kNoCard = 0x6986;
constexpr std::uint16_t kUnsupported = 0x6A81;
constexpr std::uint16_t kBlockLength = 0x6C10;

constexpr std::size_t kBlockBytes = 16;
constexpr std::uint8_t kKeyTypeA = 0x60;
constexpr std::uint8_t kKeyTypeB = 0x61;
constexpr std::uint8_t kBlocksPerSector = 4;
// Reader status bytes the commands tell apart: the card does not answer (absent, not
// selected) and the block's sector is not authenticated. Every other status from 0x80 on
// is a refusal of the reader or the card; anything below is the link's own failure.
constexpr ResultCode kStatusNoCardAnswering = 0x83;
constexpr ResultCode kStatusNotAuthenticated = 0x85;
constexpr ResultCode kFirstReaderStatus = 0x80;
// Request mode of the search: idle and halted cards alike.
constexpr std::uint32_t kWakeAll = 1;

// What one command came to: a status word after optional data, or no answer.
struct Reply {
  StorageOutcome outcome = StorageOutcome::kAnswered;
  std::uint16_t status = kDone;
  Bytes data;
};

Reply Status(std::uint16_t status) { return {StorageOutcome::kAnswered, status, {}}; }
Reply NotTransacted() { return {StorageOutcome::kNotTransacted, 0, {}}; }

bool IsReaderStatus(ResultCode result) { return result >= kFirstReaderStatus; }

struct Context {
  readerlink::Exchanger& link;
  KeyStore& keys;
  const FieldState& field;
  std::span<const std::uint8_t> apdu;
};

Reply GetUid(const Context& c) {
  if (c.apdu[2] != 0 || c.apdu[3] != 0 || c.apdu[4] != 0) return Status(kUnsupported);
  if (!c.field.uid) return Status(kRefused);
  return {StorageOutcome::kAnswered, kDone, Bytes(c.field.uid->begin(), c.field.uid->end())};
}

Reply LoadKey(const Context& c) {
  if (c.apdu[2] != 0 || c.apdu[3] >= KeyStore::kKeys || c.apdu[4] != 6) {
    return Status(kUnsupported);
  }
  c.keys.Load(c.apdu[3], c.apdu.subspan<5, 6>());
  return Status(kDone);
}

Reply Authenticate(const Context& c) {
  const std::span<const std::uint8_t> a = c.apdu;
  // Data: version 01, MSB of the block 00, block, key type, key number.
  if (a[2] != 0 || a[3] != 0 || a[4] != 5 || a[5] != 0x01 || a[6] != 0 ||
      (a[8] != kKeyTypeA && a[8] != kKeyTypeB) || a[9] >= KeyStore::kKeys) {
    return Status(kUnsupported);
  }
  const std::optional<KeyStore::Key>& key = c.keys.At(a[9]);
  if (!key || !c.field.m1InField) return Status(kRefused);
  const std::uint32_t keyType = a[8] == kKeyTypeA ? 0 : 1;
  const std::uint32_t sector = a[7] / kBlocksPerSector;
  ResultCode result = readerlink::M1_DirectAuthKey(c.link, keyType, sector, key->data());
  if (result == kStatusNoCardAnswering) {
    // The M1 card is not selected (the field was reset, or a CPU card was activated
    // beside it): select it and try once more.
    std::uint32_t serial = 0;
    const ResultCode search = readerlink::M1_SearchCard(c.link, kWakeAll, &serial);
    if (search != 0 && !IsReaderStatus(search)) return NotTransacted();
    if (search == 0) result = readerlink::M1_DirectAuthKey(c.link, keyType, sector, key->data());
  }
  if (result == 0) return Status(kDone);
  return IsReaderStatus(result) ? Status(kRefused) : NotTransacted();
}

// A read or write's reader result as the status word of the FF command.
Reply BlockResult(ResultCode result) {
  if (result == 0) return Status(kDone);
  if (result == kStatusNotAuthenticated || result == kStatusNoCardAnswering) {
    return Status(kNotAuthenticated);
  }
  return IsReaderStatus(result) ? Status(kRefused) : NotTransacted();
}

Reply ReadBlock(const Context& c) {
  if (c.apdu[2] != 0) return Status(kUnsupported);
  if (c.apdu[4] != kBlockBytes) return Status(kBlockLength);
  if (!c.field.m1InField) return Status(kNoCard);
  std::array<std::uint8_t, kBlockBytes> block{};
  Reply reply = BlockResult(readerlink::M1_ReadCard(c.link, c.apdu[3], block.data()));
  if (reply.outcome == StorageOutcome::kAnswered && reply.status == kDone) {
    reply.data.assign(block.begin(), block.end());
  }
  return reply;
}

Reply WriteBlock(const Context& c) {
  if (c.apdu[2] != 0 || c.apdu[4] != kBlockBytes) return Status(kUnsupported);
  if (!c.field.m1InField) return Status(kNoCard);
  return BlockResult(readerlink::M1_WriteCard(c.link, c.apdu[3], c.apdu.data() + 5));
}

// The commands, each by its instruction and its one length.
struct Command {
  std::uint8_t ins;
  std::size_t length;
  Reply (*run)(const Context&);
};
constexpr Command kCommands[] = {
    {0xCA, 5, &GetUid},
    {0x82, 5 + 6, &LoadKey},
    {0x86, 5 + 5, &Authenticate},
    {0xB0, 5, &ReadBlock},
    {0xD6, 5 + kBlockBytes, &WriteBlock},
};

}  // namespace

void KeyStore::Load(std::size_t number, std::span<const std::uint8_t, 6> key) {
  Key stored{};
  std::copy(key.begin(), key.end(), stored.begin());
  keys_[number] = stored;
  stored.fill(0);
}

void KeyStore::Clear() {
  for (std::optional<Key>& key : keys_) {
    if (key) {
      // Through a volatile pointer, so the overwrite is not left out as a dead store.
      volatile std::uint8_t* bytes = key->data();
      for (std::size_t i = 0; i < key->size(); ++i) bytes[i] = 0;
    }
    key.reset();
  }
}

StorageOutcome RunStorageCommand(readerlink::Exchanger& link, KeyStore& keys,
                                 const FieldState& field, std::span<const std::uint8_t> apdu,
                                 std::vector<std::uint8_t>& answer) {
  Reply reply = Status(kUnsupported);
  if (apdu.size() >= 5 && apdu[0] == kStorageClass) {
    const auto row = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const Command& c) { return c.ins == apdu[1]; });
    if (row != std::end(kCommands) && row->length == apdu.size()) {
      reply = row->run(Context{link, keys, field, apdu});
    }
  }
  if (reply.outcome == StorageOutcome::kNotTransacted) return reply.outcome;
  answer = std::move(reply.data);
  answer.push_back(static_cast<std::uint8_t>(reply.status >> 8));
  answer.push_back(static_cast<std::uint8_t>(reply.status & 0xFF));
  return StorageOutcome::kAnswered;
}

}  // namespace pcsc
