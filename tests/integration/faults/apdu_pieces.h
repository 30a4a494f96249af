// How many exchanges a chained APDU takes, by the rule of the reader's piece protocol:
// command pieces of 48 bytes (first, middles while more than 48 remain, a last with the
// rest) and answer pieces of 48 bytes for responses longer than one report holds.
#pragma once

#include <algorithm>
#include <cstddef>

namespace faulttest {

constexpr std::size_t kPieceBytes = 48;

constexpr std::size_t CommandPieces(std::size_t length) {
  std::size_t pieces = 2;
  for (std::size_t rest = length - std::min(length, kPieceBytes); rest > kPieceBytes;
       rest -= kPieceBytes) {
    ++pieces;
  }
  return pieces;
}
static_assert(CommandPieces(96) == 2 && CommandPieces(97) == 3 && CommandPieces(150) == 4);

constexpr std::size_t AnswerPieces(std::size_t length) {
  return (length + kPieceBytes - 1) / kPieceBytes;
}

}  // namespace faulttest
