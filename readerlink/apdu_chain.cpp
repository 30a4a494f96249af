#include "readerlink/apdu_chain.h"

#include <algorithm>

#include "readerlink/answer_data.h"

namespace readerlink {
namespace {

// VERIFY (INS 20) carries a PIN in its data field, after the header and Lc: the traffic
// trace masks every APDU byte from there on. Other APDUs hide nothing.
constexpr std::uint8_t kVerifyIns = 0x20;
constexpr std::size_t kApduDataOffset = 5;

std::size_t SecretFrom(const std::uint8_t* apdu, std::size_t length) {
  return length > kApduDataOffset && apdu[1] == kVerifyIns ? kApduDataOffset : length;
}

// One piece: APDU bytes [start, start + count), after the flag.
ResultCode SendPiece(Exchanger& link, const ApduTarget& target, PieceFlag flag,
                     const std::uint8_t* apdu, std::size_t start, std::size_t count,
                     std::size_t secretFrom, AnswerData& answer) {
  std::array<std::uint8_t, 1 + kPieceBytes> payload{};
  payload[0] = flag;
  std::copy_n(apdu + start, count, payload.begin() + 1);
  const std::size_t from = std::max(start, secretFrom);
  const HiddenBytes secret{1 + from - start, start + count > from ? start + count - from : 0};
  return ExchangeInto(link, target.pieceCommand, payload.data(), 1 + count, answer,
                      std::span<const HiddenBytes>(&secret, secret.length != 0 ? 1 : 0));
}

// Sends the bytes as one whole piece, or as a first piece, middle pieces of 48 and a last
// piece with what remains (possibly nothing). `last` gets the final piece's answer.
ResultCode SendPieces(Exchanger& link, const ApduTarget& target, bool whole,
                      const std::uint8_t* bytes, std::size_t length, AnswerData& last) {
  const std::size_t secretFrom = SecretFrom(bytes, length);
  if (whole) return SendPiece(link, target, kPieceWhole, bytes, 0, length, secretFrom, last);
  std::size_t offset = std::min(length, kPieceBytes);
  ResultCode result = SendPiece(link, target, kPieceFirst, bytes, 0, offset, secretFrom, last);
  while (result == code::kOk && length - offset > kPieceBytes) {
    result = SendPiece(link, target, kPieceMiddle, bytes, offset, kPieceBytes, secretFrom, last);
    offset += kPieceBytes;
  }
  if (result != code::kOk) return result;
  return SendPiece(link, target, kPieceLast, bytes, offset, length - offset, secretFrom, last);
}

// Collects the response from the final piece's answer and any continuations after it.
ResultCode Gather(Exchanger& link, const ApduTarget& target, const AnswerData& lastPiece,
                  std::uint8_t* answerLength, std::uint8_t* answer) {
  std::size_t gathered = 0;
  // Appends a piece's bytes after its flag; false when they would not fit.
  const auto append = [&](const AnswerData& piece, std::size_t count) {
    if (gathered + count > kMaxApduAnswer) return false;
    std::copy_n(piece.bytes.begin() + 1, count, answer + gathered);
    gathered += count;
    return true;
  };
  const auto afterFlag = [](const AnswerData& piece) {
    return piece.Size() == 0 ? std::size_t{0} : piece.Size() - 1;
  };

  std::uint8_t flag = lastPiece.At(0);
  std::size_t count = afterFlag(lastPiece);
  // A whole answer ends with one byte that is not part of the response.
  if (flag == kPieceWhole && count != 0) --count;
  bool fits = append(lastPiece, count);
  ResultCode result = code::kOk;
  // A response of at most 255 bytes never needs more continuations than that; a reader
  // that keeps announcing more without sending any would otherwise hold the call forever.
  std::size_t continuations = 0;
  while (fits && (flag == kPieceFirst || flag == kPieceMiddle)) {
    if (++continuations > kMaxApduAnswer) {
      result = target.failure;
      break;
    }
    AnswerData next;
    result = ExchangeInto(link, target.continuationCommand, nullptr, 0, next);
    if (result != code::kOk) break;
    flag = next.At(0);
    fits = append(next, afterFlag(next));
  }
  *answerLength = static_cast<std::uint8_t>(gathered);
  return fits ? result : target.failure;
}

ResultCode Transfer(Exchanger& link, const ApduTarget& target, bool whole,
                    const std::uint8_t* bytes, std::size_t length, std::uint8_t* answerLength,
                    std::uint8_t* answer) {
  if ((length != 0 && bytes == nullptr) || answerLength == nullptr || answer == nullptr ||
      (whole && length > kPieceBytes)) {
    return target.failure;
  }
  try {
    // The reader keeps the chaining state: every piece and continuation is one turn.
    const ReaderHold hold(link);
    if (hold.Result() != code::kOk) {
      if (whole) *answerLength = 0;
      return hold.Result();
    }
    AnswerData lastPiece;
    const ResultCode sent = SendPieces(link, target, whole, bytes, length, lastPiece);
    if (sent != code::kOk) {
      if (whole) *answerLength = 0;
      return sent;
    }
    return Gather(link, target, lastPiece, answerLength, answer);
  } catch (...) {
    return target.failure;
  }
}

}  // namespace

ResultCode SendApduChained(Exchanger& link, const ApduTarget& target, const std::uint8_t* apdu,
                           std::size_t length, std::uint8_t* answerLength, std::uint8_t* answer) {
  return Transfer(link, target, length < target.threshold, apdu, length, answerLength, answer);
}

std::optional<ReshapedApdu> ReshapeApdu(const std::uint8_t* apdu, std::size_t length) {
  constexpr std::size_t kHeader = 4;
  if (apdu == nullptr || length < kHeader || length + 1 > kMaxApduLength) return std::nullopt;
  const std::size_t at = length <= kHeader + 1 ? kHeader : kHeader + 1;
  ReshapedApdu out;
  std::copy_n(apdu, at, out.bytes.begin());
  out.bytes[at] = 0;
  std::copy(apdu + at, apdu + length, out.bytes.begin() + at + 1);
  out.length = length + 1;
  return out;
}

ResultCode SendReshapedApdu(Exchanger& link, const std::uint8_t* apdu, std::size_t length,
                            std::uint8_t* answerLength, std::uint8_t* answer) {
  const std::optional<ReshapedApdu> reshaped = ReshapeApdu(apdu, length);
  if (!reshaped) {
    if (answerLength != nullptr) *answerLength = 0;
    return kPsamTarget.failure;
  }
  return Transfer(link, kPsamTarget, length < kPsamTarget.threshold, reshaped->bytes.data(),
                  reshaped->length, answerLength, answer);
}

}  // namespace readerlink
