/*
 * Implements the PSAM and contactless card operations in two ways. Those that need one exchange
 * are described by a constant FrameOp and carried out by Run, which sends the command and copies
 * back what the operation's reply kind calls for. APDU sending goes to the chaining functions
 * instead, which split the request and collect the response over several exchanges. No state is
 * kept here between calls.
 */
#include "readerlink/apdu_commands.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "readerlink/answer_data.h"
#include "readerlink/apdu_chain.h"
#include "readerlink/low_byte.h"
#include "readerlink/result_codes.h"

namespace readerlink {
namespace {

// The single-frame operations: what they send and what they hand back.
enum class Reply : std::uint8_t {
  kNothing,   // result only
  kAll,       // every data byte, with its count
  // Used for a piece fetched outside the chaining loop, whose framing bytes the caller should not
  // find in the buffer.
  kOnePiece,  // flag, then the piece without flag and trailing byte
};

// `failure` covers faults on this side, missing outputs or an exception; a result reported by the
// exchange is passed on instead.
struct FrameOp {
  std::uint8_t command;
  bool slotPayload;  // the slot's low byte is the payload; otherwise none
  Reply reply;
  ResultCode failure;
};

constexpr FrameOp kPsamRats{0x2F, true, Reply::kAll, code::kPsamFailure};
constexpr FrameOp kPsamSelect{0x30, true, Reply::kNothing, code::kPsamFailure};
constexpr FrameOp kPsamReadOther{0x32, false, Reply::kOnePiece, code::kPsamSendFailure};
constexpr FrameOp kRfRats{0x33, false, Reply::kAll, code::kRfRatsFailure};

ResultCode Run(Exchanger& link, const FrameOp& op, std::uint32_t slot, std::uint8_t* flag,
               std::uint8_t* length, std::uint8_t* buffer) {
  // Checked before the exchange, so a call that could not deliver its answer never reaches the
  // reader.
  if (op.reply != Reply::kNothing &&
      (length == nullptr || buffer == nullptr || (op.reply == Reply::kOnePiece && flag == nullptr))) {
    return op.failure;
  }
  try {
    const std::array<std::uint8_t, 1> payload{LowByte(slot)};
    AnswerData answer;
    const ResultCode result =
        ExchangeInto(link, op.command, payload.data(), op.slotPayload ? 1 : 0, answer);
    // Returning here leaves the caller's outputs unwritten.
    if (result != code::kOk) return result;
    std::size_t from = 0;
    // Capped at 255 because the count is handed back in one byte.
    std::size_t count = std::min(answer.Size(), kMaxApduAnswer);
    if (op.reply == Reply::kOnePiece) {
      *flag = answer.At(0);
      from = 1;
      // Ten received bytes are the flag, eight piece bytes and the trailing byte, so 8 is
      // reported; with one byte or none the count is 0 rather than wrapping below zero.
      count = answer.Size() >= 2 ? answer.Size() - 2 : 0;
    }
    if (op.reply != Reply::kNothing) {
      std::copy_n(answer.bytes.begin() + static_cast<std::ptrdiff_t>(from), count, buffer);
      *length = static_cast<std::uint8_t>(count);
    }
    return code::kOk;
  } catch (...) {
    return op.failure;
  }
}

}  // namespace

ResultCode PSAM_RATS(Exchanger& link, std::uint32_t slot, std::uint8_t* length,
                     std::uint8_t* buffer) {
  return Run(link, kPsamRats, slot, nullptr, length, buffer);
}

ResultCode PSAM_Select(Exchanger& link, std::uint32_t slot) {
  // Null outputs are accepted because a kNothing reply skips both the check and the copy.
  return Run(link, kPsamSelect, slot, nullptr, nullptr, nullptr);
}

ResultCode PSAM_SendData(Exchanger& link, std::uint32_t apduLength, const std::uint8_t* apdu,
                         std::uint8_t* answerLength, std::uint8_t* answer) {
  // The low byte of 0x130 is 48, which is not below this target's threshold: a first piece of 48
  // bytes goes out, then an empty last piece.
  return SendApduChained(link, kPsamTarget, apdu, LowByte(apduLength), answerLength, answer);
}

ResultCode PSAM_SendReshapedData(Exchanger& link, std::uint32_t apduLength,
                                 const std::uint8_t* apdu, std::uint8_t* answerLength,
                                 std::uint8_t* answer) {
  // Low bytes 0 to 3 and 255 cannot be reshaped and are refused, so a length of 256 is refused as
  // well.
  return SendReshapedApdu(link, apdu, LowByte(apduLength), answerLength, answer);
}

ResultCode PSAM_ReadOther_Response(Exchanger& link, std::uint8_t* flag, std::uint8_t* length,
                                   std::uint8_t* buffer) {
  // The 0 is a placeholder; this operation sends no payload.
  return Run(link, kPsamReadOther, 0, flag, length, buffer);
}

ResultCode RF_SC_RATS(Exchanger& link, std::uint8_t* length, std::uint8_t* buffer) {
  return Run(link, kRfRats, 0, nullptr, length, buffer);
}

ResultCode RF_SC_SendData(Exchanger& link, std::uint32_t apduLength, const std::uint8_t* apdu,
                          std::uint8_t* answerLength, std::uint8_t* answer) {
  // The threshold is 49 here, so a 48-byte APDU still travels as one whole piece, unlike on the
  // PSAM side.
  return SendApduChained(link, kContactlessTarget, apdu, LowByte(apduLength), answerLength,
                         answer);
}

}  // namespace readerlink
