/*
 * Carries out the M1 card commands by turning a call's arguments into one request payload and
 * copying answer bytes back to the caller. A table row per operation holds its command byte,
 * payload layout, answer byte count and failure code. Most calls go through Simple, which checks
 * the input pointer, fills a Payload and hands it to Run; SimpleInto32 wraps Simple for 32-bit
 * results. Trailer and account writes build their own Payload and call Run directly. Run alone
 * talks to the link, so a refusal ahead of it sends nothing. No state survives a call.
 */
#include "readerlink/m1_commands.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>

#include "readerlink/answer_data.h"
#include "readerlink/frame.h"
#include "readerlink/low_byte.h"
#include "readerlink/result_codes.h"

namespace readerlink {
namespace {

// The values double as indexes into kOps, so a new operation needs its row at the same position
// there.
enum class Op : std::uint8_t {
  kRequest, kAnticoll, kSelect, kSearchCard, kRestCard, kLoadKey, kAuthKey, kDirectAuthKey,
  kReadCard, kWriteCard, kInitValue, kAddVal, kDecVal, kReadVal, kHalt, kChangeCb,
  kWriteAccount, kReadSect, kWriteSect,
};

// How the arguments become the payload.
enum class Layout : std::uint8_t {
  kNone,          // no payload
  kByte,          // first
  kSerial,        // first, 4 bytes little-endian
  kTwoBytes,      // first, second
  kTwoBytesKey,   // first, second, 6 key bytes
  kBlockData,     // first, 16 bytes
  kBlockValue,    // first, second as 4 bytes little-endian
  kSectorData,    // first, 48 bytes
  kOwn,           // laid out by the operation itself (trailer, account record)
};

// Marks a row whose answer length varies: Run then copies what arrived, bounded by the caller's
// room. As the largest size_t it cannot be mistaken for a fixed count.
constexpr std::size_t kAllData = std::numeric_limits<std::size_t>::max();

// `failure` is returned when the operation itself fails, before or during the exchange; a non-zero
// result of the exchange is passed on in its own right.
struct OpRow {
  Op op;
  std::uint8_t command;
  Layout layout;
  std::size_t copyBack;  // answer bytes handed back on success
  ResultCode failure;
};

constexpr OpRow kOps[] = {
    {Op::kRequest, 0x03, Layout::kByte, 1, code::kM1RequestFailure},
    {Op::kAnticoll, 0x04, Layout::kByte, 4, code::kM1AnticollFailure},
    {Op::kSelect, 0x05, Layout::kSerial, 1, code::kM1SelectFailure},
    {Op::kSearchCard, 0x06, Layout::kByte, 4, code::kM1SearchCardFailure},
    {Op::kRestCard, 0x07, Layout::kByte, 0, code::kM1RestCardFailure},
    {Op::kLoadKey, 0x08, Layout::kTwoBytesKey, 0, code::kM1LoadKeyFailure},
    {Op::kAuthKey, 0x09, Layout::kTwoBytes, 0, code::kM1AuthKeyFailure},
    {Op::kDirectAuthKey, 0x0A, Layout::kTwoBytesKey, 0, code::kM1DirectAuthKeyFailure},
    {Op::kReadCard, 0x0B, Layout::kByte, 16, code::kM1ReadCardFailure},
    {Op::kWriteCard, 0x0C, Layout::kBlockData, 0, code::kM1WriteCardFailure},
    {Op::kInitValue, 0x0D, Layout::kBlockValue, 0, code::kM1InitValueFailure},
    {Op::kAddVal, 0x0E, Layout::kBlockValue, 0, code::kM1AddValFailure},
    {Op::kDecVal, 0x0F, Layout::kBlockValue, 0, code::kM1DecValFailure},
    {Op::kReadVal, 0x10, Layout::kByte, 4, code::kM1ReadValFailure},
    {Op::kHalt, 0x11, Layout::kNone, 0, code::kM1HaltFailure},
    {Op::kChangeCb, 0x12, Layout::kOwn, 0, code::kM1ChangeCbFailure},
    {Op::kWriteAccount, 0x13, Layout::kOwn, 0, code::kM1WriteAccountFailure},
    {Op::kReadSect, 0x14, Layout::kByte, kAllData, code::kM1ReadSectFailure},
    {Op::kWriteSect, 0x15, Layout::kSectorData, 0, code::kM1WriteSectFailure},
};

// Compares each row's Op with its position. If the rows of kLoadKey (5) and kAuthKey (6) were
// swapped, row 5 would hold 6 and the build would stop, rather than one command going out for the
// other.
constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < std::size(kOps); ++i) {
    if (static_cast<std::size_t>(kOps[i].op) != i) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "kOps is indexed by Op");

const OpRow& RowOf(Op op) { return kOps[static_cast<std::size_t>(op)]; }

// Caller's buffer for a sector read: the most data one answer carries.
constexpr std::size_t kSectorReadRoom = kMaxAnswerData;

// Collects the request bytes in sending order in a fixed buffer. It also notes which ranges hold
// keys, for the trace, and remembers whether anything failed to fit.
class Payload {
 public:
  void Put(std::uint32_t value) { PutByte(LowByte(value)); }
  void PutLe32(std::uint32_t value) {
    // Put keeps the low byte of each shifted value, so 0x12345678 goes out as 78 56 34 12 whatever
    // the host's byte order.
    for (int shift = 0; shift < 32; shift += 8) Put(value >> shift);
  }
  void PutLe16(std::uint32_t value) {
    // Bits above the lowest 16 are dropped: 0x10203 goes out as 03 02.
    Put(value);
    Put(value >> 8);
  }
  void PutBytes(const std::uint8_t* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) PutByte(from[i]);
  }
  // A key: the traffic trace shows its bytes masked.
  void PutSecret(const std::uint8_t* from, std::size_t count) {
    // The range is recorded before the bytes are added, while length_ is still the offset of the
    // key's first byte. M1_ChangeCB thus records {1, 6} and {12, 6}.
    if (hiddenCount_ < hidden_.size()) hidden_[hiddenCount_++] = {length_, count};
    PutBytes(from, count);
  }
  // A text in a zero-filled field; the caller has checked that it fits.
  void PutField(const char* text, std::size_t textLength, std::size_t field) {
    // Writes exactly `field` bytes whatever the text's length, so the fields after it keep their
    // offsets: "AB" in a field of 7 becomes the two letters and five zeros. A text that fills its
    // field has no terminating zero.
    for (std::size_t i = 0; i < field; ++i) {
      PutByte(i < textLength ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0});
    }
  }

  const std::uint8_t* Data() const { return bytes_.data(); }
  std::size_t Length() const { return length_; }
  bool Overflowed() const { return overflowed_; }
  std::span<const HiddenBytes> Hidden() const { return {hidden_.data(), hiddenCount_}; }

 private:
  void PutByte(std::uint8_t b) {
    // Excess bytes are dropped and the flag stays set, so callers may put without checking; Run
    // refuses the payload before sending it.
    if (length_ == bytes_.size()) {
      overflowed_ = true;
      return;
    }
    bytes_[length_++] = b;
  }

  std::array<std::uint8_t, kMaxPayload> bytes_{};
  std::size_t length_ = 0;
  bool overflowed_ = false;
  std::array<HiddenBytes, 2> hidden_{};  // the trailer's two keys at most
  std::size_t hiddenCount_ = 0;
};

// Filled by position, as in {block, 0, data16}, where the 0 is a placeholder the block layout does
// not send. `bytes` is borrowed from the caller for the length of the call.
struct Args {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  const std::uint8_t* bytes = nullptr;  // key, block or sector data
};

// Gives both the size Lay copies and the test for whether a null `bytes` must be refused, so the
// two cannot disagree. A new layout that reads `bytes` needs its case here.
std::size_t InputBytes(Layout layout) {
  switch (layout) {
    case Layout::kTwoBytesKey: return 6;
    case Layout::kBlockData: return 16;
    case Layout::kSectorData: return 48;
    default: return 0;
  }
}

void Lay(Layout layout, const Args& args, Payload& payload) {
  switch (layout) {
    case Layout::kNone:
    // Nothing is laid out here, so an operation with this layout must fill its Payload and call
    // Run itself; through Simple it would send an empty payload.
    case Layout::kOwn:
      break;
    case Layout::kByte:
      payload.Put(args.first);
      break;
    case Layout::kSerial:
      payload.PutLe32(args.first);
      break;
    case Layout::kTwoBytes:
      payload.Put(args.first);
      payload.Put(args.second);
      break;
    case Layout::kTwoBytesKey:
      payload.Put(args.first);
      payload.Put(args.second);
      payload.PutSecret(args.bytes, InputBytes(layout));
      break;
    case Layout::kBlockData:
    case Layout::kSectorData:
      payload.Put(args.first);
      payload.PutBytes(args.bytes, InputBytes(layout));
      break;
    case Layout::kBlockValue:
      payload.Put(args.first);
      payload.PutLe32(args.second);
      break;
  }
}

// Sends the laid-out payload and, on 0, copies up to `room` answer bytes (the row's count,
// or every data byte) to `out`. Nothing is written on any other result.
ResultCode Run(Exchanger& link, const OpRow& row, const Payload& payload, std::uint8_t* out,
               std::size_t room) {
  // Checked before the exchange, so a missing output buffer is reported without the card having
  // been acted on.
  if (payload.Overflowed() || (row.copyBack != 0 && out == nullptr)) return row.failure;
  try {
    AnswerData answer;
    const ResultCode result =
        ExchangeInto(link, row.command, payload.Data(), payload.Length(), answer, payload.Hidden());
    // Link errors and the reader's status byte reach the caller as they are, with `out` untouched.
    if (result != code::kOk) return result;
    // `room` limits only the variable-length case: an answer of 48 bytes with room for 56 copies
    // 48. For a fixed row the caller's buffer must hold copyBack bytes.
    const std::size_t count = row.copyBack == kAllData ? std::min(answer.Size(), room) : row.copyBack;
    for (std::size_t i = 0; i < count; ++i) out[i] = answer.At(i);
    return code::kOk;
  } catch (...) {
    return row.failure;
  }
}

ResultCode Simple(Exchanger& link, Op op, const Args& args, std::uint8_t* out = nullptr,
                  std::size_t room = 0) {
  const OpRow& row = RowOf(op);
  // Must come before Lay, which reads `bytes` without checking it.
  if (InputBytes(row.layout) != 0 && args.bytes == nullptr) return row.failure;
  Payload payload;
  Lay(row.layout, args, payload);
  // A caller that gives no room gets the row's own count; a kAllData row therefore has to be
  // called with its buffer size.
  return Run(link, row, payload, out, room == 0 ? row.copyBack : room);
}

// Operations that hand back 4 answer bytes as one little-endian 32-bit number.
template <typename T>
ResultCode SimpleInto32(Exchanger& link, Op op, const Args& args, T* out) {
  // Run sees only the local array, which is never null, so the caller's pointer has to be checked
  // here.
  if (out == nullptr) return RowOf(op).failure;
  std::array<std::uint8_t, 4> got{};
  const ResultCode result = Simple(link, op, args, got.data());
  if (result == code::kOk) {
    std::uint32_t value = 0;
    // Bytes 78 56 34 12 give 0x12345678. Each byte is widened to unsigned 32 bits first, so that
    // shifting the last one by 24 cannot run into a sign bit.
    for (std::size_t i = 0; i < got.size(); ++i) value |= std::uint32_t{got[i]} << (8 * i);
    *out = static_cast<T>(value);
  }
  return result;
}

constexpr std::size_t kKeyBytes = 6;
constexpr std::size_t kAccessBytes = 4;

// The last block of each sector: four-block sectors, and the sixteen-block sectors of
// larger cards end on such a block too (143, 159, ...). A data block of those sectors
// that falls on it is masked with them: a key is never shown.
bool IsTrailerBlock(std::uint8_t block) { return block % 4 == 3; }

// Length of a zero-terminated text, reading no further than field + 1 bytes: a result
// above `field` means the text does not fit.
std::size_t BoundedLength(const char* text, std::size_t field) {
  // With a field of 18, an 18-character text stops at its zero and gives 18; a longer one stops at
  // 19 without being read further.
  std::size_t n = 0;
  while (n <= field && text[n] != '\0') ++n;
  return n;
}

}  // namespace

ResultCode M1_Request(Exchanger& link, std::uint32_t mode, std::uint8_t* answer) {
  return Simple(link, Op::kRequest, {mode}, answer);
}

ResultCode M1_Anticoll(Exchanger& link, std::uint32_t mode, std::uint32_t* serial) {
  return SimpleInto32(link, Op::kAnticoll, {mode}, serial);
}

ResultCode M1_Select(Exchanger& link, std::uint32_t serial, std::uint8_t* answer) {
  return Simple(link, Op::kSelect, {serial}, answer);
}

ResultCode M1_SearchCard(Exchanger& link, std::uint32_t mode, std::uint32_t* serial) {
  return SimpleInto32(link, Op::kSearchCard, {mode}, serial);
}

ResultCode M1_RestCard(Exchanger& link, std::uint32_t value) {
  return Simple(link, Op::kRestCard, {value});
}

ResultCode M1_LoadKey(Exchanger& link, std::uint32_t keyType, std::uint32_t sector,
                      const std::uint8_t* key6) {
  return Simple(link, Op::kLoadKey, {keyType, sector, key6});
}

ResultCode M1_AuthKey(Exchanger& link, std::uint32_t keyType, std::uint32_t sector) {
  return Simple(link, Op::kAuthKey, {keyType, sector});
}

ResultCode M1_DirectAuthKey(Exchanger& link, std::uint32_t keyType, std::uint32_t sector,
                            const std::uint8_t* key6) {
  return Simple(link, Op::kDirectAuthKey, {keyType, sector, key6});
}

ResultCode M1_ReadCard(Exchanger& link, std::uint32_t block, std::uint8_t* data16) {
  return Simple(link, Op::kReadCard, {block}, data16);
}

ResultCode M1_WriteCard(Exchanger& link, std::uint32_t block, const std::uint8_t* data16) {
  const std::uint8_t number = LowByte(block);
  // The test uses the byte that is actually sent, so block 0x107 counts as block 7, a trailer.
  // Null data takes the ordinary path too, because Simple refuses it.
  if (data16 == nullptr || !IsTrailerBlock(number)) {
    return Simple(link, Op::kWriteCard, {block, 0, data16});
  }
  // A trailer written as a block carries both keys: key A, access bytes, key B.
  Payload payload;
  payload.Put(number);
  payload.PutSecret(data16, kKeyBytes);
  payload.PutBytes(data16 + kKeyBytes, kAccessBytes);
  // Key B starts at data byte 10, which is payload offset 11 behind the block number.
  payload.PutSecret(data16 + kKeyBytes + kAccessBytes, kKeyBytes);
  return Run(link, RowOf(Op::kWriteCard), payload, nullptr, 0);
}

ResultCode M1_initValue(Exchanger& link, std::uint32_t block, std::int32_t value) {
  // The cast keeps the two's complement bits: -1 goes out as FF FF FF FF.
  return Simple(link, Op::kInitValue, {block, static_cast<std::uint32_t>(value)});
}

ResultCode M1_AddVal(Exchanger& link, std::uint32_t block, std::int32_t value) {
  return Simple(link, Op::kAddVal, {block, static_cast<std::uint32_t>(value)});
}

ResultCode M1_DecVal(Exchanger& link, std::uint32_t block, std::int32_t value) {
  // The amount is sent as given, not negated; the command byte alone tells the reader to subtract.
  return Simple(link, Op::kDecVal, {block, static_cast<std::uint32_t>(value)});
}

ResultCode M1_ReadVal(Exchanger& link, std::uint32_t block, std::int32_t* value) {
  return SimpleInto32(link, Op::kReadVal, {block}, value);
}

ResultCode M1_Halt(Exchanger& link) { return Simple(link, Op::kHalt, {}); }

ResultCode M1_ChangeCB(Exchanger& link, std::uint32_t sector, const std::uint8_t* keyA6,
                       std::uint32_t access0, std::uint32_t access1, std::uint32_t access2,
                       std::uint32_t access3, std::uint32_t further, const std::uint8_t* keyB6) {
  const OpRow& row = RowOf(Op::kChangeCb);
  // This operation bypasses Simple, so its null checks are made here, before either key is read.
  if (keyA6 == nullptr || keyB6 == nullptr) return row.failure;
  // Sector, then the trailer block's own order: key A, access bytes, key B, with the
  // further byte between the access bytes and key B.
  Payload payload;
  payload.Put(sector);
  payload.PutSecret(keyA6, 6);
  for (std::uint32_t access : {access0, access1, access2, access3}) payload.Put(access);
  payload.Put(further);
  payload.PutSecret(keyB6, 6);
  return Run(link, row, payload, nullptr, 0);
}

ResultCode M1_WriteAccount(Exchanger& link, std::uint32_t first, std::uint32_t length,
                           const std::uint8_t* data, const char* text18, const char* text12,
                           const char* text7, std::uint32_t tailLength,
                           const std::uint8_t* tail) {
  const OpRow& row = RowOf(Op::kWriteAccount);
  constexpr std::size_t kFixedPart = 41;  // first, L, three text fields, n
  // Only the low byte of the length is sent, so the copy uses the same reduced count: 0x105
  // announces 5 bytes and 5 follow.
  const std::size_t l = LowByte(length);
  const std::size_t n = tailLength & 0xFFFFu;
  // The sum is checked before any byte is laid out: 41 + 10 + 6 = 57 still fits, one byte more is
  // refused. Both lengths are already reduced, so the sum cannot wrap.
  if (kFixedPart + l + n > kMaxPayload) return row.failure;
  // A null pointer is accepted when its length is 0, since nothing is then read through it.
  if ((l != 0 && data == nullptr) || (n != 0 && tail == nullptr)) return row.failure;
  if (text18 == nullptr || text12 == nullptr || text7 == nullptr) return row.failure;

  struct Field {
    const char* text;
    std::size_t size;
    std::size_t used = 0;
  };
  // The order here is the order on the wire, and the sizes add up to 37 of the 41 fixed bytes.
  std::array<Field, 3> fields{{{text18, 18}, {text12, 12}, {text7, 7}}};
  for (Field& f : fields) {
    f.used = BoundedLength(f.text, f.size);
    if (f.used > f.size) return row.failure;
  }

  Payload payload;
  payload.Put(first);
  payload.Put(length);
  payload.PutBytes(data, l);
  // The second pass writes only after every text has been measured, and reuses the measured
  // lengths.
  for (const Field& f : fields) payload.PutField(f.text, f.used, f.size);
  payload.PutLe16(tailLength);
  payload.PutBytes(tail, n);
  return Run(link, row, payload, nullptr, 0);
}

ResultCode M1_ReadSect(Exchanger& link, std::uint32_t sector, std::uint8_t* data56) {
  // The row copies the whole answer, so the room passed here is what keeps the copy inside the
  // caller's buffer.
  return Simple(link, Op::kReadSect, {sector}, data56, kSectorReadRoom);
}

ResultCode M1_WriteSect(Exchanger& link, std::uint32_t sector, const std::uint8_t* data48) {
  return Simple(link, Op::kWriteSect, {sector, 0, data48});
}

}  // namespace readerlink
