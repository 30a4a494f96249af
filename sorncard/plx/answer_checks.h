// How each kind of answer frame is accepted. Every check first compares byte 0 with the
// command code (the echo; 22 when it differs). The cycle hands over answers of at least
// two bytes.
#pragma once

#include <cstdint>

#include "sorncard/plx/command_cycle.h"

namespace sorncard::plx {

// Which statuses a long serial answer may not carry (22 when it does).
enum class StatusRule {
  kNone,
  kA,  // 4 to 10
  kB,  // 4 to 9
};

// The status byte.
AnswerCheck StatusOnly(std::uint8_t command);
// 0 when the status is 0, else 22.
AnswerCheck BeepAnswer(std::uint8_t command);
// 7 bytes or more: the rule, FrameCrc of bytes 1-5 against byte 6, bytes 2-5 to `serial`.
AnswerCheck SerialAnswer(std::uint8_t command, StatusRule rule, std::uint8_t* serial);
// 19 bytes or more: FrameCrc of bytes 1-17 against byte 18, bytes 2-17 to `data16`.
// Shorter: the status, except that a status of 0 without the block gives 22.
AnswerCheck BlockAnswer(std::uint8_t command, std::uint8_t* data16);
// 56 bytes or more: status below 4, FrameCrc of 1-54 against 55, serial 2-5, data 7-54.
// 7 to 55 bytes: a status of 1 or above 10 is taken as a serial answer. A short answer
// with status 0 (no sector data) gives 22.
AnswerCheck SectorAnswer(std::uint8_t command, std::uint8_t* serial, std::uint8_t* data48);
// 9 bytes or more: rule A, FrameCrc of 1-7 against 8, serial 2-5, pair 6-7.
AnswerCheck SerialPairAnswer(std::uint8_t command, std::uint8_t* serial, std::uint8_t* pair);

}  // namespace sorncard::plx
