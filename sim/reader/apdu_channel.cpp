/*
 * Gathers command pieces into one APDU, runs it on the card and hands the response out frame by
 * frame. TakePiece returns the first answer piece and queues the rest in `pending_`, from which
 * Continue takes one per call until it is empty.
 */
#include "reader/apdu_channel.h"

#include "reader/frame.h"
#include "reader/status_codes.h"

namespace sim::reader {

std::deque<Bytes> CutAnswer(const Bytes& response) {
  std::deque<Bytes> pieces;
  // The 2 counts the flag in front and the trailing byte behind.
  if (response.size() + 2 <= kMaxAnswerData) {
    Bytes whole{kWholePiece};
    whole.insert(whole.end(), response.begin(), response.end());
    whole.push_back(0x00);  // the trailing byte that is not part of the answer
    pieces.push_back(std::move(whole));
    return pieces;
  }
  // A 100-byte response that does not fit whole leaves as 48, 48 and 4 bytes, flagged first,
  // middle and last.
  for (std::size_t offset = 0; offset < response.size(); offset += kAnswerPieceSize) {
    const std::size_t take = std::min(kAnswerPieceSize, response.size() - offset);
    const bool last = offset + take == response.size();
    Bytes piece{last ? kLastPiece : (offset == 0 ? kFirstPiece : kMiddlePiece)};
    piece.insert(piece.end(), response.begin() + static_cast<std::ptrdiff_t>(offset),
                 response.begin() + static_cast<std::ptrdiff_t>(offset + take));
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

std::uint8_t ApduChannel::TakePiece(const Bytes& payload,
                                    const std::function<Bytes(const Bytes&)>& card,
                                    Bytes& answer) {
  if (payload.empty()) return status::kBadParameter;
  const std::uint8_t flag = payload[0];
  const auto body = payload.begin() + 1;
  switch (flag) {
    case kWholePiece:
    case kFirstPiece:
      // A starting piece replaces any half-gathered command without an error.
      command_.emplace(body, payload.end());
      break;
    case kMiddlePiece:
    case kLastPiece:
      if (!command_) return status::kPieceOrder;
      command_->insert(command_->end(), body, payload.end());
      break;
    default:
      command_.reset();
      return status::kBadParameter;
  }
  // Pieces refused above for their flag or order return earlier and leave the waiting answer in
  // place.
  pending_.clear();  // a new command ends whatever answer was still waiting
  if (command_->size() > kMaxCommandApdu) {
    command_.reset();
    return status::kApduTooLong;
  }
  if (flag == kFirstPiece || flag == kMiddlePiece) {
    answer.clear();
    return status::kOk;
  }
  // The command is taken out and cleared before the card runs, so nothing of it remains if `card`
  // throws.
  const Bytes command = std::move(*command_);
  command_.reset();
  pending_ = CutAnswer(card(command));
  answer = std::move(pending_.front());
  pending_.pop_front();
  return status::kOk;
}

std::uint8_t ApduChannel::Continue(Bytes& answer) {
  if (pending_.empty()) return status::kNoPendingAnswer;
  answer = std::move(pending_.front());
  pending_.pop_front();
  return status::kOk;
}

void ApduChannel::Reset() {
  command_.reset();
  pending_.clear();
}

}  // namespace sim::reader
