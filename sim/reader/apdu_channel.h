// The reader's side of APDU transport for one target (a PSAM slot or the contactless
// card): command APDUs arrive in flagged pieces, response APDUs leave in flagged pieces.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "util/hex.h"

namespace sim::reader {

// Piece flags, first byte of a piece in both directions.
constexpr std::uint8_t kFirstPiece = 1;
constexpr std::uint8_t kMiddlePiece = 2;
constexpr std::uint8_t kLastPiece = 3;
constexpr std::uint8_t kWholePiece = 4;

// An answer goes whole (flag, answer, one trailing byte) while it fits one report;
// longer answers go in pieces of this many bytes, as the reader also takes them.
constexpr std::size_t kAnswerPieceSize = 48;
constexpr std::size_t kMaxCommandApdu = 261;

// Cuts a response APDU into the answer data of successive frames.
std::deque<Bytes> CutAnswer(const Bytes& response);

class ApduChannel {
 public:
  // One piece in. Returns the status byte; on status 0 `answer` holds the data of this
  // frame's answer. `card` runs a completed command APDU.
  std::uint8_t TakePiece(const Bytes& payload, const std::function<Bytes(const Bytes&)>& card,
                         Bytes& answer);
  // The next answer piece of the pending response.
  std::uint8_t Continue(Bytes& answer);
  void Reset();  // power off or removal: drop everything in flight

 private:
  std::optional<Bytes> command_;  // pieces gathered so far
  std::deque<Bytes> pending_;     // answer pieces not yet fetched
};

}  // namespace sim::reader
