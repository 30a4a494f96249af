// Carrying a command APDU to a PSAM or a contactless CPU card and bringing its response
// back. A frame holds one piece of at most 48 APDU bytes behind a piece flag; the reader
// answers in pieces too, and the rest of a long answer is fetched with a continuation
// command. The response, status words included, goes to a 256-byte answer buffer with its
// length in one byte, so an answer is at most 255 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "readerlink/exchanger.h"
#include "readerlink/result_codes.h"

namespace readerlink {

// First byte of every APDU piece sent and of every answer piece received.
enum PieceFlag : std::uint8_t {
  kPieceFirst = 1,   // request: first piece of several; answer: more pieces follow
  kPieceMiddle = 2,  // request: a middle piece; answer: more pieces follow
  kPieceLast = 3,    // last piece (any other answer flag ends the answer too)
  kPieceWhole = 4,   // the whole APDU or answer; a whole answer carries one trailing byte
};

constexpr std::size_t kPieceBytes = 48;
constexpr std::size_t kMaxApduAnswer = 255;
constexpr std::size_t kMaxApduLength = 255;  // the APDU length travels as one byte

struct ApduTarget {
  std::uint8_t pieceCommand;
  std::uint8_t continuationCommand;
  std::size_t threshold;  // an APDU shorter than this goes as one whole piece
  ResultCode failure;     // the sending export's own failure code
};

inline constexpr ApduTarget kPsamTarget{0x31, 0x32, 48, code::kPsamSendFailure};
inline constexpr ApduTarget kContactlessTarget{0x34, 0x35, 49, code::kRfSendFailure};

// Sends `length` APDU bytes and gathers the response into `answer` (256 bytes), its size
// into `answerLength`.
// - A whole-piece APDU whose exchange fails sets the length to 0; a failing piece of a
//   longer APDU leaves it unwritten.
// - A failing continuation returns its result with the length of the pieces gathered so
//   far, which stay in the buffer.
// - A response that would grow past 255 bytes returns target.failure with the length of
//   the pieces that fit; nothing is written past what fits.
// - A reader that still announces more pieces after 255 continuations gets
//   target.failure with the length gathered so far.
ResultCode SendApduChained(Exchanger& link, const ApduTarget& target, const std::uint8_t* apdu,
                           std::size_t length, std::uint8_t* answerLength, std::uint8_t* answer);

struct ReshapedApdu {
  std::array<std::uint8_t, kMaxApduLength> bytes{};
  std::size_t length = 0;
};

// The card-data library's PSAM form: one zero byte inserted after the four-byte header
// when the APDU has at most 5 bytes (header, 0, Le), after the length byte otherwise
// (header, Lc, 0, data). Empty for an APDU of fewer than 4 bytes, which has no header,
// and for one of 255 bytes, whose reshaped form would not fit a one-byte length.
std::optional<ReshapedApdu> ReshapeApdu(const std::uint8_t* apdu, std::size_t length);

// Sends a PSAM APDU in its reshaped form. One piece or several is decided on the length
// before reshaping (one whole piece below 48 bytes); the pieces are cut from all reshaped
// bytes. An APDU that cannot be reshaped is refused with 127 and an answer length of 0,
// before anything is sent.
ResultCode SendReshapedApdu(Exchanger& link, const std::uint8_t* apdu, std::size_t length,
                            std::uint8_t* answerLength, std::uint8_t* answer);

}  // namespace readerlink
