// Record writes under secure messaging: the PSAM derives a session key from the card's
// challenge and the diversification factors, enciphers the record and MACs the command.
#include "cardlib/core/card_lib.h"
#include "cardlib/core/hex.h"
#include "cardlib/core/psam_steps.h"
#include "cardlib/core/result_codes.h"

namespace cardlib {

namespace {

struct WriteKey {
  const char* directory;
  int keyType;
  const char* keyInit;
  bool withCardNo;  // AtsFactor, CardNoFactor, challenge; else AtsFactor, challenge
};

constexpr WriteKey kWriteKeys[] = {
    {"DDF1", 4, "80DE280210", false},
    {"DF01", 5, "80DE280310", false},
    {"DF02", 6, "80DE480418", true},
    {"DF03", 7, "80DE480518", true},
};

const WriteKey* KeyOfType(int keyType) {
  for (const WriteKey& key : kWriteKeys) {
    if (key.keyType == keyType) return &key;
  }
  return nullptr;
}

const WriteKey* KeyOfDirectory(const std::string& directory) {
  for (const WriteKey& key : kWriteKeys) {
    if (SameHex(directory, key.directory)) return &key;
  }
  return nullptr;
}

constexpr int kAppendKeyType = 6;
constexpr int kMaxRecords = 254;

struct AppendFile {
  const char* id;
  int length;
  const char* header;
};

constexpr AppendFile kAppendFiles[] = {
    {"EF07", 120, "04E2000084"},
    {"EF08", 24, "04E2000024"},
};

// Items: tag byte, length byte L, L value bytes. The length of the item at `index`, or 0
// when it does not fit in the data or in one secured record.
std::size_t ItemLength(const std::uint8_t* data, std::size_t dataLength, std::size_t index) {
  if (dataLength - index < 2) return 0;
  const std::size_t n = data[index + 1] + 2u;
  return index + n > dataLength || n > kMaxSecuredRecordBytes ? 0 : n;
}

// How many of the first `count` items the walk writes before one does not fit.
int ItemsThatFit(const std::uint8_t* data, std::size_t dataLength, int count) {
  std::size_t index = 0;
  int items = 0;
  for (; items < count; ++items) {
    const std::size_t n = ItemLength(data, dataLength, index);
    if (n == 0) break;
    index += n;
  }
  return items;
}

}  // namespace

int CardLib::UserChallenge(std::string& challenge, int refused) {
  CardAnswer answer;
  if (ExchangeUserCard(reader_, "0084000008", answer) != 0 || !Is9000(answer) ||
      answer.data.size() != 16) {
    return refused;
  }
  challenge = answer.data;
  return code::kOk;
}

int CardLib::SecureWrite(int keyType, std::string_view header, std::string_view record) {
  const WriteKey* key = KeyOfType(keyType);
  if (key == nullptr) return code::kBadKeyType;
  if (record.size() / 2 > kMaxSecuredRecordBytes) return code::kInvalidLayout;
  std::string challenge;
  if (const int result = UserChallenge(challenge, code::kReadRefused); result != 0) return result;
  const std::string diversification =
      atsFactor_ + (key->withCardNo ? cardNoFactor_ : std::string()) + challenge;
  std::string command(header);
  std::string cipher, mac;
  if (!PsamKeyInit(reader_, key->keyInit, diversification) ||
      !PsamEncipher(reader_, record, cipher)) {
    return code::kPsamFailed;
  }
  command += cipher;
  if (!PsamKeyInit(reader_, key->keyInit, diversification) || !PsamMac(reader_, command, mac)) {
    return code::kPsamFailed;
  }
  command += mac;
  CardAnswer answer;
  if (ExchangeUserCard(reader_, command, answer) != 0 || !Is9000(answer)) {
    return code::kSecureWriteFailed;
  }
  return code::kOk;
}

int CardLib::WriteRec(const char* id, const std::uint8_t* data, unsigned dataLength,
                      int firstRecord, int count) {
  const bool callersFirst = reader_.Values().firstRecordFromCaller;
  const int first = callersFirst ? firstRecord : 1;
  if (!IsFileId(id) || dataLength > kMaxCollectedBytes || count < 0 ||
      (data == nullptr && dataLength > 0)) {
    return code::kInvalidArgument;
  }
  // Only records 1 to 254 exist: refuse, before any command, the writes the items present
  // would really make outside them; a shorter walk ends with 101 after its writes.
  const int writes = ItemsThatFit(data, dataLength, count);
  if (writes > 0 && (first < 1 || first > kMaxRecords || writes > kMaxRecords + 1 - first)) {
    return code::kInvalidArgument;
  }
  const WriteKey* key = KeyOfDirectory(currentDf_);
  if (key == nullptr) return code::kNoWriteKey;
  if (const int result = SelectEf(id); result != 0) return result;
  std::size_t index = 0;
  for (int k = 0; k < count; ++k) {
    const std::size_t n = ItemLength(data, dataLength, index);
    if (n == 0) return code::kInvalidLayout;
    const std::size_t block = 16 * ((n + 1) / 16 + 1);
    std::string header = "04DC000400";
    PutHexByte(static_cast<unsigned>(first + k), header, 4);
    PutHexByte(static_cast<unsigned>(block + 4), header, 8);
    if (const int result = SecureWrite(key->keyType, header, BytesToHex(data + index, n));
        result != 0) {
      return result;
    }
    index += n;
  }
  return code::kOk;
}

int CardLib::AppendRec(const char* id, const std::uint8_t* data, int length) {
  const AppendFile* file = nullptr;
  for (const AppendFile& candidate : kAppendFiles) {
    if (id != nullptr && SameHex(id, candidate.id) && length == candidate.length) file = &candidate;
  }
  if (file == nullptr) return code::kInvalidLayout;
  if (data == nullptr) return code::kInvalidArgument;
  if (const int result = SelectEf(file->id); result != 0) return result;
  return SecureWrite(kAppendKeyType, file->header,
                     BytesToHex(data, static_cast<std::size_t>(length)));
}

}  // namespace cardlib
