/*
 * Lays out request frames and validates answer frames, both at fixed offsets in a report whose
 * byte 0 lies outside the frame.
 */
#include "readerlink/frame.h"

#include <algorithm>

#include "readerlink/result_codes.h"

namespace readerlink {

void BuildRequestFrame(platform::Report& report, std::uint8_t command,
                       const std::uint8_t* payload, std::size_t payloadLength) {
  report.fill(0);
  report[1] = kFrameHeader[0];
  report[2] = kFrameHeader[1];
  report[3] = kFrameHeader[2];
  // The length counts the command too. Command 02 with payload 2C 01 gives length 03, check FC and
  // sum 2F, stored in report[9].
  const auto length = static_cast<std::uint8_t>(payloadLength + 1);
  report[4] = length;
  report[5] = static_cast<std::uint8_t>(~length);
  report[6] = command;
  std::uint8_t sum = command;
  for (std::size_t i = 0; i < payloadLength; ++i) {
    report[kRequestPayloadOffset + i] = payload[i];
    sum = static_cast<std::uint8_t>(sum + payload[i]);
  }
  report[kRequestPayloadOffset + payloadLength] = sum;
}

ResultCode CheckAnswerFrame(const platform::Report& report, std::uint8_t command) {
  if (!std::equal(std::begin(kFrameHeader), std::end(kFrameHeader), report.begin() + 1)) {
    return code::kBadHeader;
  }
  const std::uint8_t length = report[4];
  // The cast is needed because ~ widens to int: ~3 is -4, which no byte equals, while the cast
  // gives FC.
  if (report[5] != static_cast<std::uint8_t>(~length)) return code::kBadLengthCheck;
  // A length that does not hold echo and status, or runs past the report, describes no
  // frame we received: refuse it whatever its checksum says.
  if (length < 2 || length > kMaxAnswerLength) return code::kBadLengthCheck;
  std::uint8_t sum = 0;
  // The length check above keeps this in bounds: at the largest length, 58, the checksum is
  // report[64], the last byte.
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + report[6 + i]);
  if (sum != report[6 + static_cast<std::size_t>(length)]) return code::kBadChecksum;
  if (report[6] != command) return code::kBadEcho;
  return report[7];
}

}  // namespace readerlink
