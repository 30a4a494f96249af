/*
 * Packs and unpacks the reader's frames in 65-byte reports. Parsing checks header, length
 * complement, length range and checksum in that order and stops at the first failure, so the
 * length is proved to fit before it is used as an index. Building is the mirror image and leaves
 * unused bytes zero.
 */
#include "reader/frame.h"

#include <algorithm>
#include <stdexcept>

namespace sim::reader {

// The sum is kept modulo 256: 0xFF and 0x02 give 0x01.
std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<std::uint8_t>(sum);
}

ParseResult ParseRequest(const Report& report) {
  ParseResult result;
  if (!std::equal(std::begin(kHeader), std::end(kHeader), report.begin() + 1)) {
    result.error = ParseError::Header;
    return result;
  }
  const std::uint8_t length = report[4];
  if (report[5] != static_cast<std::uint8_t>(~length)) {
    result.error = ParseError::LengthCheck;
    return result;
  }
  // length counts command and payload; the checksum byte at 6 + length must fit.
  if (length == 0 || 6u + length >= kReportSize) {
    result.error = ParseError::Length;
    return result;
  }
  result.request.command = report[6];
  if (Checksum(&report[6], length) != report[6 + length]) {
    result.error = ParseError::Checksum;
    return result;
  }
  // The length includes the command, so length 3 gives payload bytes 7 and 8, with the checksum at
  // 9.
  result.request.payload.assign(report.begin() + 7, report.begin() + 6 + length);
  return result;
}

Report BuildAnswer(std::uint8_t command, std::uint8_t status, const Bytes& data) {
  if (data.size() > kMaxAnswerData) throw std::length_error("answer data beyond one report");
  Report report{};
  std::copy(std::begin(kHeader), std::end(kHeader), report.begin() + 1);
  // Echo and status add two: 56 data bytes give 58, which puts the checksum at byte 64, the
  // report's last.
  const auto length = static_cast<std::uint8_t>(data.size() + 2);
  report[4] = length;
  report[5] = static_cast<std::uint8_t>(~length);
  report[6] = command;
  report[7] = status;
  std::copy(data.begin(), data.end(), report.begin() + 8);
  report[6 + length] = Checksum(&report[6], length);
  return report;
}

Report BuildNotification(std::uint8_t kind) {
  Report report{};
  report[1] = kind;
  return report;
}

}  // namespace sim::reader
