/*
 * Turns reader operations into single command exchanges over a link. The operations that only send
 * go through Command(), which discards the answer's data, while the two status readers share
 * FillStatusRecord(). Link result codes and the reader's status byte pass through unchanged.
 * Exceptions stop at the public functions, where each becomes that function's own failure code.
 */
#include "readerlink/device_commands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "readerlink/answer_data.h"
#include "readerlink/low_byte.h"
#include "readerlink/result_codes.h"

namespace readerlink {
namespace {

// One exchange whose answer data is not used.
ResultCode Command(Exchanger& link, std::uint8_t command, const std::uint8_t* payload,
                   std::size_t payloadLength) {
  // The frame engine refuses an exchange that gives no room for answer data, so room is supplied
  // even though nobody reads it.
  AnswerData answer;
  return ExchangeInto(link, command, payload, payloadLength, answer);
}

ResultCode SendSixteenBits(Exchanger& link, std::uint8_t command, int value) {
  // For example, 300 (0x012C) goes out as 2C 01; bits above the sixteenth are dropped.
  const std::uint8_t payload[2] = {LowByte(value), LowByte(value >> 8)};
  return Command(link, command, payload, sizeof payload);
}

ResultCode FillStatusRecord(Exchanger& link, std::array<std::uint8_t, kStatusRecordSize>& record) {
  AnswerData answer;
  const ResultCode result = ExchangeInto(link, command::kReadStatus, nullptr, 0, answer);
  if (result != code::kOk) return result;
  // An answer can carry up to 56 data bytes; those past the record's 30 are ignored.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = answer.At(i);
  return code::kOk;
}

}  // namespace

ResultCode ReadStatus(Exchanger& link, std::uint8_t* record) {
  try {
    if (record == nullptr) return code::kReadStatusFailure;
    std::array<std::uint8_t, kStatusRecordSize> filled{};
    const ResultCode result = FillStatusRecord(link, filled);
    if (result == code::kOk) std::memcpy(record, filled.data(), filled.size());
    return result;
  } catch (...) {
    return code::kReadStatusFailure;
  }
}

ResultCode getFirmwareVersion(Exchanger& link, char* text) {
  try {
    if (text == nullptr) return code::kReadStatusFailure;
    std::array<std::uint8_t, kStatusRecordSize> record{};
    const ResultCode result = FillStatusRecord(link, record);
    if (result != code::kOk) return result;
    const auto begin = record.begin() + kFirmwareTextOffset;
    // Without a zero byte the search stops at the record's end: the length is then 22 and the
    // terminator lands in text[22], the 23rd byte. A zero at offset 8 gives an empty string.
    const auto end = std::find(begin, record.end(), std::uint8_t{0});
    const auto length = static_cast<std::size_t>(end - begin);
    std::memcpy(text, &*begin, length);
    text[length] = '\0';
    return code::kOk;
  } catch (...) {
    return code::kReadStatusFailure;
  }
}

ResultCode Beeps(Exchanger& link, int value) {
  try {
    return SendSixteenBits(link, command::kBeep, value);
  } catch (...) {
    return code::kBeepLedFailure;
  }
}

ResultCode LED_Control(Exchanger& link, int value) {
  try {
    return SendSixteenBits(link, command::kLed, value);
  } catch (...) {
    return code::kBeepLedFailure;
  }
}

ResultCode TY_UpdateFW(Exchanger& link, int first, int length, const std::uint8_t* data) {
  try {
    const auto blockLength = static_cast<std::uint16_t>(length);
    // Must come before the copy, since the payload array has room for 54 data bytes only. A null
    // pointer is accepted for an empty block, which sends just the three leading bytes.
    if (blockLength > kMaxFirmwareBlock || (blockLength > 0 && data == nullptr)) {
      return code::kUpdateFwFailure;
    }
    std::array<std::uint8_t, 3 + kMaxFirmwareBlock> payload{};
    payload[0] = LowByte(first);
    payload[1] = LowByte(blockLength);
    payload[2] = LowByte(blockLength >> 8);
    if (blockLength > 0) std::copy_n(data, blockLength, payload.begin() + 3);
    // Only the filled part is sent: a full block makes 3 + 54 = 57 bytes, exactly kMaxPayload.
    return Command(link, command::kUpdateFirmware, payload.data(), 3u + blockLength);
  } catch (...) {
    return code::kUpdateFwFailure;
  }
}

ResultCode PSAM_Poweroff(Exchanger& link, int slot) {
  try {
    // The slot is not range-checked here; only its low byte reaches the reader, whose status byte
    // is the result.
    const std::uint8_t payload[1] = {LowByte(slot)};
    return Command(link, command::kPsamPowerOff, payload, sizeof payload);
  } catch (...) {
    return code::kPsamFailure;
  }
}

ResultCode RF_Poweroff(Exchanger& link) {
  try {
    return Command(link, command::kRfPowerOff, nullptr, 0);
  } catch (...) {
    return code::kPsamFailure;
  }
}

}  // namespace readerlink
