// Request and answer frames of the reader, each laid into one 65-byte HID report:
//   request: 00 | A2 13 B4 | n+1 | ~(n+1) | command | payload (n) | sum(command, payload)
//   answer:  xx | A2 13 B4 | c   | ~c     | echo | status | data (c-2) | sum(echo..data)
// Reports whose byte 1 is C7 or C8 are card notifications, not answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hid.h"
#include "readerlink/exchanger.h"

namespace readerlink {

constexpr std::uint8_t kFrameHeader[3] = {0xA2, 0x13, 0xB4};

// Payload that fits one report: 64 frame bytes less header, length, check, command and
// checksum. Nothing longer is ever sent (a truncated frame would lose its checksum).
constexpr std::size_t kMaxPayload = 57;
// Largest answer length c whose checksum still lies inside the report (byte 6 + c <= 64).
constexpr std::size_t kMaxAnswerLength = 58;
// Most data bytes one answer carries.
constexpr std::size_t kMaxAnswerData = kMaxAnswerLength - 2;

constexpr std::uint8_t kCardInsertedReport = 0xC7;
constexpr std::uint8_t kCardRemovedReport = 0xC8;

// Where a request frame's payload begins in its report; the checksum follows it.
constexpr std::size_t kRequestPayloadOffset = 7;

// Lays the request frame into `report`, zero-filled past the checksum.
// Precondition: payloadLength <= kMaxPayload.
void BuildRequestFrame(platform::Report& report, std::uint8_t command,
                       const std::uint8_t* payload, std::size_t payloadLength);

// Checks an answer report against the request's command, in this order: header (95),
// length check and a length that fits the report (24), checksum (23), command echo (22),
// status (the reader's own byte). 0 when the answer is good.
ResultCode CheckAnswerFrame(const platform::Report& report, std::uint8_t command);

// Length of a good answer's data (c - 2); its first byte is report byte 8.
inline std::size_t AnswerDataLength(const platform::Report& report) {
  return static_cast<std::size_t>(report[4]) - 2;
}
constexpr std::size_t kAnswerDataOffset = 8;

inline bool IsCardNotification(const platform::Report& report) {
  return report[1] == kCardInsertedReport || report[1] == kCardRemovedReport;
}

}  // namespace readerlink
