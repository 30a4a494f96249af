// Reader frames inside 65-byte HID reports: byte 0 report number, then A2 13 B4, length,
// its complement, command, payload or status+data, checksum over the bytes it counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "util/hex.h"

namespace sim::reader {

constexpr std::size_t kReportSize = 65;
using Report = std::array<std::uint8_t, kReportSize>;

constexpr std::uint8_t kHeader[3] = {0xA2, 0x13, 0xB4};
// An answer's length byte counts echo, status and data; the checksum must still fall
// inside the report, so at most 56 data bytes go in one answer.
constexpr std::size_t kMaxAnswerData = 56;
constexpr std::size_t kMaxRequestPayload = 57;

constexpr std::uint8_t kCardInserted = 0xC7;
constexpr std::uint8_t kCardRemoved = 0xC8;

struct Request {
  std::uint8_t command = 0;
  Bytes payload;
};

enum class ParseError { None, Header, LengthCheck, Length, Checksum };

struct ParseResult {
  ParseError error = ParseError::None;
  Request request;  // the command is filled in whenever the length field was usable
};

ParseResult ParseRequest(const Report& report);

// A whole answer frame; `data` must hold at most kMaxAnswerData bytes.
Report BuildAnswer(std::uint8_t command, std::uint8_t status, const Bytes& data);

// An unsolicited notification (card inserted or removed).
Report BuildNotification(std::uint8_t kind);

std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count);

}  // namespace sim::reader
