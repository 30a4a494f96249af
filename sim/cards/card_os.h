// What runs behind a card's contacts: one command APDU in, one response APDU out.
#pragma once

#include <cstdint>

#include "util/hex.h"

namespace sim::cards {

class CardOs {
 public:
  virtual ~CardOs() = default;
  virtual void Reset() = 0;                       // activation or power-on
  virtual Bytes Run(const Bytes& command) = 0;    // data + SW1 SW2
};

// Status words the card models answer.
namespace sw {
constexpr std::uint16_t kOk = 0x9000;
constexpr std::uint16_t kWrongLength = 0x6700;
constexpr std::uint16_t kEndOfFile = 0x6282;
constexpr std::uint16_t kAuthFailed = 0x63C0;  // | tries left
constexpr std::uint16_t kIncompatibleFile = 0x6981;
constexpr std::uint16_t kSecurityNotSatisfied = 0x6982;
constexpr std::uint16_t kBlocked = 0x6983;
constexpr std::uint16_t kNoChallenge = 0x6984;
constexpr std::uint16_t kConditionsNotSatisfied = 0x6985;
constexpr std::uint16_t kNoCurrentEf = 0x6986;
constexpr std::uint16_t kBadMac = 0x6988;
constexpr std::uint16_t kBadData = 0x6A80;
constexpr std::uint16_t kNoSfi = 0x6A81;
constexpr std::uint16_t kFileNotFound = 0x6A82;
constexpr std::uint16_t kRecordNotFound = 0x6A83;
constexpr std::uint16_t kNoSpace = 0x6A84;
constexpr std::uint16_t kBadP1P2 = 0x6A86;
constexpr std::uint16_t kKeyNotFound = 0x6A88;
constexpr std::uint16_t kOffsetOutside = 0x6B00;
constexpr std::uint16_t kUnknownInstruction = 0x6D00;
constexpr std::uint16_t kUnknownClass = 0x6E00;
constexpr std::uint16_t kInternal = 0x6F00;
}  // namespace sw

inline Bytes Sw(std::uint16_t word) {
  return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

inline Bytes WithSw(Bytes data, std::uint16_t word) {
  data.push_back(static_cast<std::uint8_t>(word >> 8));
  data.push_back(static_cast<std::uint8_t>(word));
  return data;
}

}  // namespace sim::cards
