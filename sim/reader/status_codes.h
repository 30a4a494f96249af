// The reader's own status bytes (byte 7 of an answer). They live in 0x80-0x8F so that
// none collides with a result code the reader link produces itself.
#pragma once

#include <cstdint>

namespace sim::reader::status {

constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kUnknownCommand = 0x80;
constexpr std::uint8_t kBadFrame = 0x81;         // length check, length or checksum wrong
constexpr std::uint8_t kBadParameter = 0x82;     // payload length or a field out of range
constexpr std::uint8_t kNoCard = 0x83;           // no card answering in the field
constexpr std::uint8_t kAuthRefused = 0x84;      // wrong key
constexpr std::uint8_t kNotAuthenticated = 0x85; // block's sector not authenticated
constexpr std::uint8_t kAccessRefused = 0x86;    // access conditions forbid it
constexpr std::uint8_t kBadValueBlock = 0x87;    // not a valid value block, or overflow
constexpr std::uint8_t kNoKeyLoaded = 0x88;      // 0x09 without a key loaded by 0x08
constexpr std::uint8_t kBadAccessBits = 0x89;    // trailer with malformed access bits
constexpr std::uint8_t kNoModule = 0x8A;         // PSAM slot empty or none selected
constexpr std::uint8_t kNotActivated = 0x8B;     // PSAM or CPU card not powered/activated
constexpr std::uint8_t kNoCpuCard = 0x8C;        // no contactless CPU card in the field
constexpr std::uint8_t kPieceOrder = 0x8D;       // APDU piece flags out of order
constexpr std::uint8_t kNoPendingAnswer = 0x8E;  // continuation with nothing left to send
constexpr std::uint8_t kApduTooLong = 0x8F;

}  // namespace sim::reader::status
