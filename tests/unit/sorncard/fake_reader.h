// The HID reader in process: a link whose opens answer by product id, and an exchanger
// that plays the reader's M1 commands on a card image. Every request is recorded; one
// command code can be made to fail.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "readerlink/exchanger.h"
#include "sorncard/hid_link.h"

namespace sorncard_test {

using Bytes = std::vector<std::uint8_t>;

// The defaulted comparison covers command and payload, so tests can compare whole request lists at
// once.
struct Sent {
  std::uint8_t command;
  Bytes payload;
  bool operator==(const Sent&) const = default;
};

class FakeReader final : public sorncard::HidLink, public readerlink::Exchanger {
 public:
  FakeReader() {
    // Each byte holds the low byte of its own address, so a value read back tells where it came
    // from: block 1 starts with 16. The pattern repeats after 256 bytes.
    for (std::size_t i = 0; i < card.size(); ++i) card[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < status.size(); ++i) status[i] = static_cast<std::uint8_t>(0xA0 + i);
  }

  // OpenReader's result per product id; unknown ids are not found.
  std::map<std::uint16_t, std::uint8_t> openResults{{0x5678, 0}};
  // Ids in the order tried, failed opens included.
  std::vector<std::uint16_t> opens;
  // Tests may set this directly to start with an open link and an empty opens list.
  bool open = false;
  std::vector<Sent> sent;
  std::array<std::uint8_t, 1024> card{};
  std::array<std::uint8_t, 30> status{};
  std::uint32_t serial = 0x04030201;
  std::uint8_t failCommand = 0;  // 0: none fails
  std::uint8_t failWith = 0;

  readerlink::ResultCode Open(std::uint16_t productId) override {
    opens.push_back(productId);
    const auto found = openResults.find(productId);
    const std::uint8_t result = found == openResults.end() ? 16 : found->second;
    // A failed open also leaves a previously open link closed.
    open = result == 0;
    return result;
  }
  void Close() override { open = false; }
  bool IsOpen() override { return open; }
  readerlink::Exchanger& Commands() override { return *this; }

  readerlink::ResultCode Exchange(std::uint8_t command, const std::uint8_t* payload,
                                  std::size_t payloadLength, std::uint8_t* data,
                                  std::uint32_t& dataLength) override {
    const Bytes in(payload, payload + payloadLength);
    // Recorded before the two checks below, so a request that fails or meets a closed link is
    // still the last entry in sent.
    sent.push_back({command, in});
    if (!open) return 92;
    if (command == failCommand) return failWith;
    Bytes out;
    switch (command) {
      case 0x01: out.assign(status.begin(), status.end()); break;
      case 0x03: out = {0x04}; break;
      // The serial goes out low byte first: 0x04030201 is answered as 1, 2, 3, 4.
      case 0x04: out = {Byte(serial), Byte(serial >> 8), Byte(serial >> 16), Byte(serial >> 24)}; break;
      case 0x05: out = {0x08}; break;
      // Block n starts at byte n * 16, so block 15 is bytes 240 to 255.
      case 0x0B: out.assign(card.begin() + in.at(0) * 16, card.begin() + in.at(0) * 16 + 16); break;
      // The payload must hold the block number and 16 data bytes, 17 in all.
      case 0x0C: std::copy(in.begin() + 1, in.begin() + 17, card.begin() + in.at(0) * 16); break;
      // Other commands succeed with an empty answer and leave the card image as it was, the
      // trailer change 0x12 included.
      default: break;
    }
    // The caller's buffer must have room for the longest answer, the 30 status bytes.
    std::copy(out.begin(), out.end(), data);
    dataLength = static_cast<std::uint32_t>(out.size());
    return 0;
  }

  Bytes Codes(std::size_t from = 0) const {
    Bytes codes;
    for (std::size_t i = from; i < sent.size(); ++i) codes.push_back(sent[i].command);
    return codes;
  }

 private:
  static std::uint8_t Byte(std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
};

}  // namespace sorncard_test
