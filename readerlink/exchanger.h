// The seam between reader commands and the frame engine: one request frame out, one
// answer frame's data back. The engine implements it over the HID report channel; unit
// tests of the command operations implement it with scripted answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/debug.h"

namespace readerlink {

using ResultCode = std::uint8_t;

// Room every caller gives for the data of one answer.
constexpr std::size_t kAnswerDataCapacity = 256;

// Payload bytes that a trace of the traffic must not show (a key, a PIN): `length` bytes
// from `offset` in the payload.
using platform::HiddenBytes;

class Exchanger {
 public:
  virtual ~Exchanger() = default;
  // Sends `command` with `payloadLength` payload bytes and waits for the answer. On 0 the
  // answer's data bytes are in `data` (room for kAnswerDataCapacity bytes) and their
  // count in `dataLength`; on any other result neither is written.
  virtual ResultCode Exchange(std::uint8_t command, const std::uint8_t* payload,
                              std::size_t payloadLength, std::uint8_t* data,
                              std::uint32_t& dataLength) = 0;

  // The same exchange, naming the payload bytes that the traffic trace masks. A link that
  // keeps no trace runs it as Exchange.
  virtual ResultCode ExchangeHiding(std::uint8_t command, const std::uint8_t* payload,
                                    std::size_t payloadLength, std::span<const HiddenBytes> hidden,
                                    std::uint8_t* data, std::uint32_t& dataLength) {
    static_cast<void>(hidden);
    return Exchange(command, payload, payloadLength, data, dataLength);
  }

  // Keeps the reader for this caller across several exchanges (the pieces of one APDU,
  // whose chaining state the reader keeps): no other caller's exchange, in this process
  // or another, comes between them. Every exchange holds it by itself for its own span.
  // 0 when held; otherwise the exchange's own failure code (17 when another caller kept
  // the reader for the whole time-out). Holds nest. A link that nobody shares holds at
  // once.
  virtual ResultCode Hold() { return 0; }
  // Ends a Hold() that returned 0, on the thread that took it.
  virtual void Release() {}
};

// A Hold() for the life of the object.
class ReaderHold {
 public:
  explicit ReaderHold(Exchanger& link) : link_(link), result_(link.Hold()) {}
  ~ReaderHold() {
    if (result_ == 0) link_.Release();
  }
  ReaderHold(const ReaderHold&) = delete;
  ReaderHold& operator=(const ReaderHold&) = delete;
  ResultCode Result() const { return result_; }

 private:
  Exchanger& link_;
  ResultCode result_;
};

}  // namespace readerlink
