// File selection, binary files in pieces, and plain record reads on the user card; M1
// binary access forwarded to the card-data library.
#include <algorithm>
#include <cstring>

#include "cardlib/core/card_lib.h"
#include "cardlib/core/hex.h"
#include "cardlib/core/result_codes.h"

namespace cardlib {

namespace {

constexpr int kModeCpu = 0;
constexpr int kModeM1 = 2;
constexpr int kMaxOffset = 0x7FFF;  // P1 P2 of READ/UPDATE BINARY: 15 bits
constexpr int kMaxRecords = 254;    // record numbers travel in P1

// Length, offset and buffer of a binary access: 6 unless every byte addressed fits.
bool BinaryArgumentsFit(const void* buffer, int length, int offset) {
  if (length < 0 || length > static_cast<int>(kMaxCollectedBytes)) return false;
  // The offset is bounded first, so the subtraction cannot go negative. At offset 0x7FF0, 16 bytes
  // still fit and 17 do not.
  if (offset < 0 || offset > kMaxOffset || length > kMaxOffset + 1 - offset) return false;
  return buffer != nullptr || length == 0;
}

// Offset 128 and length 128 after "00B0" give 00B0008080. The length is written as one byte, so a
// piece must stay below 256; for a write, header and data together must also stay within
// kMaxApduBytes.
std::string BinaryHeader(const char* insAndCla, int offset, std::size_t length) {
  std::uint8_t p1p2[2];
  PutBe16(static_cast<std::uint16_t>(offset), p1p2);
  return insAndCla + BytesToHex(p1p2, 2) + HexByte(static_cast<unsigned>(length));
}

}  // namespace

bool IsFileId(const char* id) {
  return id != nullptr && std::strlen(id) == 4 && IsHexText(id);
}

int CardLib::Exchange(Target target, std::string_view apdu, CardAnswer& answer) {
  return target == Target::kUserCard ? ExchangeUserCard(reader_, apdu, answer)
                                     : ExchangePsam(reader_, apdu, answer);
}

// Sends one select per name that is not empty, in order, and stops at the first failure;
// directories selected before it stay selected. The command announces two bytes, so each name must
// be four hex digits.
int CardLib::SelectPath(Target target, std::string_view directory, std::string_view subdirectory,
                        std::string_view file) {
  const std::string_view names[] = {directory, subdirectory, file};
  for (std::size_t i = 0; i < 3; ++i) {
    if (names[i].empty()) continue;
    CardAnswer answer;
    if (const int result = Exchange(target, "00A4000002" + std::string(names[i]), answer);
        result != 0) {
      return result;
    }
    // The first directory of a path may also answer 61xx.
    const bool accepted = Is9000(answer) || (i == 0 && answer.sw.compare(0, 2, "61") == 0);
    if (!accepted) return code::kSelectRefused;
    // Position decides what counts as a directory: a name passed as the file never changes
    // currentDf_, and neither does any PSAM selection.
    if (target == Target::kUserCard && i < 2) currentDf_ = std::string(names[i]);
  }
  return code::kOk;
}

int CardLib::SelectFile(int target, const char* id) {
  if (!IsFileId(id)) return code::kInvalidArgument;
  const Target chosen = (target & 0xFF) == 0 ? Target::kUserCard : Target::kPsam;
  // The identifier goes in as a directory, so 61xx is accepted too and currentDf_ follows for the
  // user card. Every failure becomes kExchangeFailed.
  return SelectPath(chosen, id, "", "") != 0 ? code::kExchangeFailed : code::kOk;
}

// Passing the identifier in the file position keeps currentDf_ and requires 9000.
int CardLib::SelectEf(const char* id) { return SelectPath(Target::kUserCard, "", "", id); }

int CardLib::ReadBin(int mode, const char* id, std::uint8_t* out, int length, int offset) {
  if ((mode & 0xFF) == kModeM1) {
    const auto read = cardData_.Find<CardDataReadFn>(reader_.Values().cardDataNames.read);
    if (read == nullptr) return code::kNoCardDataLibrary;
    // Byte results are defined only in the low 8 bits, so the rest is masked off.
    return LowByte(read(reinterpret_cast<const std::uint8_t*>(id), out, length, offset));
  }
  if ((mode & 0xFF) != kModeCpu) return code::kInvalidLayout;
  if (!IsFileId(id) || !BinaryArgumentsFit(out, length, offset)) return code::kInvalidArgument;
  // The read commands carry only an offset, so the file must be selected first. A length of 0
  // still selects it but reads nothing.
  if (const int result = SelectEf(id); result != 0) return result;
  const std::size_t piece = reader_.Values().pieceSize;
  Bytes collected;
  // With pieces of 128, 300 bytes are read as 128, 128 and 44, at offsets 0, 128 and 256 from the
  // start.
  for (std::size_t done = 0; done < static_cast<std::size_t>(length); done += piece) {
    const std::size_t size = std::min(piece, static_cast<std::size_t>(length) - done);
    CardAnswer answer;
    // A piece must come back at its full size, two digits per byte; a shorter one would shift all
    // data behind it.
    if (ExchangeUserCard(reader_, BinaryHeader("00B0", offset + static_cast<int>(done), size),
                         answer) != 0 ||
        !Is9000(answer) || answer.data.size() != 2 * size) {
      return code::kBinaryPieceFailed;
    }
    const Bytes bytes = HexToBytes(answer.data);
    collected.insert(collected.end(), bytes.begin(), bytes.end());
  }
  // The caller's buffer is written only once every piece has arrived. The test also skips the copy
  // for length 0, where out may be null.
  if (!collected.empty()) std::memcpy(out, collected.data(), collected.size());
  return code::kOk;
}

int CardLib::WriteBin(int mode, const char* id, const std::uint8_t* data, int m1Argument,
                      int length, int offset) {
  if ((mode & 0xFF) == kModeM1) {
    const auto write = cardData_.Find<CardDataWriteFn>(reader_.Values().cardDataNames.write);
    if (write == nullptr) return code::kNoCardDataLibrary;
    return LowByte(
        write(reinterpret_cast<const std::uint8_t*>(id), data, m1Argument, length, offset));
  }
  if ((mode & 0xFF) != kModeCpu) return code::kInvalidLayout;
  if (!IsFileId(id) || !BinaryArgumentsFit(data, length, offset)) return code::kInvalidArgument;
  if (const int result = SelectEf(id); result != 0) return result;
  const std::size_t piece = reader_.Values().pieceSize;
  // Pieces are written as they go, and none is taken back when a later one fails, so an error can
  // leave the file partly updated.
  for (std::size_t done = 0; done < static_cast<std::size_t>(length); done += piece) {
    const std::size_t size = std::min(piece, static_cast<std::size_t>(length) - done);
    CardAnswer answer;
    if (ExchangeUserCard(reader_,
                         BinaryHeader("00D6", offset + static_cast<int>(done), size) +
                             BytesToHex(data + done, size),
                         answer) != 0 ||
        !Is9000(answer)) {
      return code::kBinaryPieceFailed;
    }
  }
  return code::kOk;
}

// Reads records 1 to count and joins their data without separators; the caller is not told the
// total. A count of 0 only selects the file.
int CardLib::ReadRec(const char* id, std::uint8_t* out, unsigned outSize, int count) {
  if (!IsFileId(id) || count < 0 || count > kMaxRecords || (out == nullptr && count > 0)) {
    return code::kInvalidArgument;
  }
  if (const int result = SelectEf(id); result != 0) return result;
  Bytes collected;
  for (int record = 1; record <= count; ++record) {
    std::string apdu = "00b2000400";
    // Puts the record number in P1: record 3 gives 00b2030400.
    PutHexByte(static_cast<unsigned>(record), apdu, 4);
    CardAnswer answer;
    if (ExchangeUserCard(reader_, apdu, answer) != 0 || !Is9000(answer)) {
      return code::kReadRefused;
    }
    const Bytes bytes = HexToBytes(answer.data);
    collected.insert(collected.end(), bytes.begin(), bytes.end());
    // Checked after each record, so the collected data cannot grow far beyond the limit.
    if (collected.size() > kMaxCollectedBytes) return code::kBufferTooSmall;
  }
  // The caller's size is compared only at the end, before anything is copied, so a buffer that is
  // too small stays untouched.
  if (collected.size() > outSize) return code::kBufferTooSmall;
  if (!collected.empty()) std::memcpy(out, collected.data(), collected.size());
  return code::kOk;
}

}  // namespace cardlib
