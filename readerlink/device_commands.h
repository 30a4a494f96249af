// Reader operations that concern the reader itself rather than a card: status record,
// beeper, LED, firmware-update block, and the power-off commands. Each is one exchange;
// each returns a link result code, the reader's status byte, or its own failure code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readerlink/exchanger.h"

namespace readerlink {

namespace command {
constexpr std::uint8_t kReadStatus = 0x01;
constexpr std::uint8_t kBeep = 0x02;
constexpr std::uint8_t kLed = 0x22;
constexpr std::uint8_t kPsamPowerOff = 0x36;
constexpr std::uint8_t kRfPowerOff = 0x37;
constexpr std::uint8_t kUpdateFirmware = 0xB5;
}  // namespace command

// The reader's status record; the firmware version text starts at byte 8.
constexpr std::size_t kStatusRecordSize = 30;
constexpr std::size_t kFirmwareTextOffset = 8;
constexpr std::size_t kFirmwareTextMax = kStatusRecordSize - kFirmwareTextOffset;  // 22
// Data bytes of one firmware block: the block's payload (first byte, 16-bit length,
// data) must fit one report.
constexpr std::size_t kMaxFirmwareBlock = 54;

// Fills the 30-byte record with the first 30 data bytes of the answer, zero past the
// received data; the record is written only on success. 49 on a failure inside.
ResultCode ReadStatus(Exchanger& link, std::uint8_t* record);

// The firmware version text of the status record (up to its first zero byte, at most
// 22 bytes) and a terminating zero into `text` (23 bytes). Written only on success.
ResultCode getFirmwareVersion(Exchanger& link, char* text);

// The value's low 16 bits, low byte first. 50 on a failure inside.
ResultCode Beeps(Exchanger& link, int value);
ResultCode LED_Control(Exchanger& link, int value);

// One firmware block: `first`, the length as 16-bit little-endian, then the data. A
// block longer than kMaxFirmwareBlock is refused with 125 before anything is sent.
ResultCode TY_UpdateFW(Exchanger& link, int first, int length, const std::uint8_t* data);

// Switches off the PSAM in `slot`, or the contactless field. 126 on a failure inside.
ResultCode PSAM_Poweroff(Exchanger& link, int slot);
ResultCode RF_Poweroff(Exchanger& link);

}  // namespace readerlink
