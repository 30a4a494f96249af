// The simulated CH375 reader's command codes and its own status bytes (byte 1 of an
// answer frame). A failed command answers with the code and the status alone.
#pragma once

#include <cstdint>

namespace sim::ch375 {

namespace command {
constexpr std::uint8_t kRequest = 0xF0, kRequestEx = 0xE1, kAuthKey1 = 0xD2, kAuthKey2 = 0xC3,
                       kHalt = 0x96, kRead = 0xB4, kWrite = 0xA5, kReadEx = 0x78,
                       kWriteEx = 0x69, kChangeSingleKey = 0x3C, kChangeSingleKeyEx = 0xF1,
                       kChangeAllKey = 0x4B, kWriteKeyToE2 = 0x87, kWriteKeyToRam = 0x5A,
                       kGetCustomizeData1 = 0xF5, kSetCustomizeData1 = 0xF6,
                       kLcdDispFull = 0x2D, kBeep = 0x0F, kGetDeviceNumber = 0x1E;
}  // namespace command

namespace plxstatus {
constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kBadRequest = 0x01;         // unknown command or wrong frame length
constexpr std::uint8_t kNoCard = 0x08;             // no card answers in the field
constexpr std::uint8_t kBadRequestCheck = 0x09;    // the request's check byte is wrong
constexpr std::uint8_t kWrongCard = 0x0A;          // serial differs from the selected card's
constexpr std::uint8_t kAuthRefused = 0x0B;        // wrong key
constexpr std::uint8_t kNotAuthenticated = 0x0C;   // block's sector not authenticated
constexpr std::uint8_t kAccessRefused = 0x0D;      // access conditions or block 0 forbid it
constexpr std::uint8_t kBadParameter = 0x0E;       // number out of range, bad access bits
constexpr std::uint8_t kNoStoredKey = 0x0F;        // no key held for that sector and type
}  // namespace plxstatus

// Key-type bytes: 0x61 is key B, every other value key A (the card library sends 1 for
// reads and 0 for writes).
constexpr std::uint8_t kKeyTypeB = 0x61;

}  // namespace sim::ch375
