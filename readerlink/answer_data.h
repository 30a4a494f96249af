// One answer's data as a command operation sees it. The area is zeroed and as large as
// any answer can be, so a fixed-size copy-back reads 0 past the data the reader sent.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "readerlink/exchanger.h"

namespace readerlink {

struct AnswerData {
  std::array<std::uint8_t, kAnswerDataCapacity> bytes{};
  std::uint32_t length = 0;

  // Received byte count, never more than the area holds whatever the link reports.
  std::size_t Size() const { return std::min<std::size_t>(length, bytes.size()); }

  // Byte i of the answer, 0 past the received data.
  std::uint8_t At(std::size_t i) const { return i < Size() ? bytes[i] : std::uint8_t{0}; }
};

// Runs one exchange into a fresh answer area; the trace masks the payload bytes in
// `hidden`.
inline ResultCode ExchangeInto(Exchanger& link, std::uint8_t command, const std::uint8_t* payload,
                               std::size_t payloadLength, AnswerData& answer,
                               std::span<const HiddenBytes> hidden = {}) {
  answer = AnswerData{};
  if (hidden.empty()) {
    return link.Exchange(command, payload, payloadLength, answer.bytes.data(), answer.length);
  }
  return link.ExchangeHiding(command, payload, payloadLength, hidden, answer.bytes.data(),
                             answer.length);
}

}  // namespace readerlink
