/*
 * Builds the closures that judge one answer frame and copy out what it carries. Each factory
 * captures the command code and any output pointers, and the closure runs later inside the command
 * cycle, so the output buffers must live until that cycle ends. The copy comes after the echo,
 * length, status and check byte tests that apply, so a refused answer leaves the outputs as they
 * were.
 */
#include "sorncard/plx/answer_checks.h"

#include <cstring>

#include "sorncard/plx/frame_crc.h"

namespace sorncard::plx {
namespace {

// Statuses outside the range go on to the caller as the result: with kA, 10 is refused and 11
// passes; with kB, 10 passes already.
bool Refused(StatusRule rule, std::uint8_t status) {
  switch (rule) {
    case StatusRule::kA:
      return status >= 4 && status <= 10;
    case StatusRule::kB:
      return status >= 4 && status <= 9;
    case StatusRule::kNone:
      break;
  }
  return false;
}

// FrameCrc over answer bytes 1 .. checkAt - 1 equals the byte at checkAt.
bool CheckByteHolds(const std::uint8_t* answer, std::uint32_t checkAt) {
  // checkAt - 1 is the byte count: for checkAt 6 the CRC covers the five bytes 1 to 5 and leaves
  // out the echo.
  return FrameCrc(answer + 1, checkAt - 1) == answer[checkAt];
}

// A null output skips just the copy; the answer has been checked in full by then.
void Put(std::uint8_t* out, const std::uint8_t* from, std::size_t count) {
  if (out != nullptr) std::memcpy(out, from, count);
}

// The long serial answer, once its echo and length are known to be right.
PlxResult AcceptSerial(const std::uint8_t* a, StatusRule rule, std::uint8_t* serial) {
  if (Refused(rule, a[1])) return status::kBadAnswer;
  if (!CheckByteHolds(a, 6)) return status::kBadCheckByte;
  Put(serial, a + 2, 4);
  return a[1];
}

}  // namespace

AnswerCheck StatusOnly(std::uint8_t command) {
  return [command](const std::uint8_t* a, std::uint32_t) -> PlxResult {
    return a[0] != command ? status::kBadAnswer : a[1];
  };
}

AnswerCheck BeepAnswer(std::uint8_t command) {
  return [command](const std::uint8_t* a, std::uint32_t) -> PlxResult {
    if (a[0] != command) return status::kBadAnswer;
    return a[1] == 0 ? status::kOk : status::kBadAnswer;
  };
}

AnswerCheck SerialAnswer(std::uint8_t command, StatusRule rule, std::uint8_t* serial) {
  return [=](const std::uint8_t* a, std::uint32_t length) -> PlxResult {
    if (a[0] != command) return status::kBadAnswer;
    if (length < 7) return a[1];
    return AcceptSerial(a, rule, serial);
  };
}

AnswerCheck BlockAnswer(std::uint8_t command, std::uint8_t* data16) {
  return [=](const std::uint8_t* a, std::uint32_t length) -> PlxResult {
    if (a[0] != command) return status::kBadAnswer;
    // Success without the block would hand the caller's untouched buffer on as card data.
    if (length < 19) return a[1] == status::kOk ? status::kBadAnswer : a[1];
    if (!CheckByteHolds(a, 18)) return status::kBadCheckByte;
    // A long answer with a nonzero status is copied too, so data16 can change although the result
    // is not 0.
    Put(data16, a + 2, 16);
    return a[1];
  };
}

AnswerCheck SectorAnswer(std::uint8_t command, std::uint8_t* serial, std::uint8_t* data48) {
  return [=](const std::uint8_t* a, std::uint32_t length) -> PlxResult {
    if (a[0] != command) return status::kBadAnswer;
    if (length >= 56) {
      // Statuses 1 to 3 go on to the copies, so a nonzero result can come with both outputs
      // filled.
      if (a[1] >= 4) return status::kBadAnswer;
      if (!CheckByteHolds(a, 55)) return status::kBadCheckByte;
      Put(serial, a + 2, 4);
      Put(data48, a + 7, 48);
      return a[1];
    }
    // The condition already leaves out 4 to 10, hence kNone. Seven bytes with status 1 give the
    // serial and result 1; with status 2 they give 2 and no serial.
    if (length >= 7 && (a[1] == 1 || a[1] > 10)) return AcceptSerial(a, StatusRule::kNone, serial);
    // As for a block: success without the sector's data is no success.
    return a[1] == status::kOk ? status::kBadAnswer : a[1];
  };
}

AnswerCheck SerialPairAnswer(std::uint8_t command, std::uint8_t* serial, std::uint8_t* pair) {
  return [=](const std::uint8_t* a, std::uint32_t length) -> PlxResult {
    if (a[0] != command) return status::kBadAnswer;
    if (length < 9) return a[1];
    if (Refused(StatusRule::kA, a[1])) return status::kBadAnswer;
    if (!CheckByteHolds(a, 8)) return status::kBadCheckByte;
    Put(serial, a + 2, 4);
    Put(pair, a + 6, 2);
    return a[1];
  };
}

}  // namespace sorncard::plx
