/*
 * Turns the reader operations into request frames and gives each to CommandCycle with a policy for
 * failed transfers and a check for the answer; the result comes back unchanged. No state is kept
 * here between calls. Null inputs are refused before a frame exists, while a pointer used only for
 * output goes untested to the answer check. On a frame with parameters Finish has to come last,
 * because it closes the frame with the check byte; a frame of one command byte carries none and
 * skips it.
 */
#include "sorncard/plx/plx_operations.h"

#include <cstring>

#include "platform/host.h"
#include "sorncard/plx/answer_checks.h"

namespace sorncard::plx {
namespace {

// Command codes of the reader's command set.
enum Command : std::uint8_t {
  // Apart from 0xF1, 0xF5 and 0xF6, the two hex digits of a code add up to 15, as in 0xD2 with 13
  // + 2.
  kRequest = 0xF0,
  kRequestEx = 0xE1,
  kAuthKey1 = 0xD2,
  kAuthKey2 = 0xC3,
  kHalt = 0x96,
  kRead = 0xB4,
  kWrite = 0xA5,
  kReadEx = 0x78,
  kWriteEx = 0x69,
  kChangeSingleKey = 0x3C,
  kChangeSingleKeyEx = 0xF1,
  kChangeAllKey = 0x4B,
  kWriteKeyToE2 = 0x87,
  kWriteKeyToRam = 0x5A,
  kGetCustomizeData1 = 0xF5,
  kSetCustomizeData1 = 0xF6,
  kLcdDispFull = 0x2D,
  kBeep = 0x0F,
  kGetDeviceNumber = 0x1E,
};

constexpr std::size_t kSerial = 4;
constexpr std::size_t kKey = 6;
constexpr std::size_t kLcdText = 30;
using Fail = OnTransferFailure;

// Only compares the pointers, so it says nothing about how many bytes lie behind them; the caller
// must supply the full length each frame takes.
bool Missing(std::initializer_list<const void*> inputs) {
  for (const void* input : inputs) {
    if (input == nullptr) return true;
  }
  return false;
}

// The head the sector and key-change commands share: p1, serial, p3, p4, then a key
// (kept out of the debug output, as is all that follows it).
RequestFrame SectorHead(std::uint8_t command, std::uint8_t p1, const std::uint8_t* serial,
                        std::uint8_t p3, std::uint8_t p4, const std::uint8_t* key) {
  // Returned without Finish, since the check byte has to follow whatever the caller still adds.
  // The head is 1 + 1 + 4 + 1 + 1 + 6 = 14 bytes long.
  RequestFrame request(command);
  request.Add(p1).Add(serial, kSerial).Add(p3).Add(p4).Secret().Add(key, kKey);
  return request;
}

// A sector write or key change: the head, `tail` (past the key, so not shown either), and
// the serial echoed back under `rule`; a failed transfer is retried.
PlxResult SectorCommand(PlxLink& link, std::uint8_t command, std::uint8_t p1,
                        std::uint8_t* serial, std::uint8_t p3, std::uint8_t p4,
                        const std::uint8_t* key, const std::uint8_t* tail, std::size_t tailLength,
                        StatusRule rule) {
  if (Missing({serial, key, tail})) return status::kBadAnswer;
  RequestFrame request = SectorHead(command, p1, serial, p3, p4, key);
  // Tails of 48, 6 and 17 bytes bring the 14-byte head to 63, 21 and 32 bytes, check byte
  // included.
  request.Add(tail, tailLength).Finish();
  // The serial buffer is used twice: its four bytes were added to the request above, and an
  // accepted answer is written over them.
  return CommandCycle(link, request, Fail::kRetry, SerialAnswer(command, rule, serial));
}

}  // namespace

PlxResult piccrequest(PlxLink& link, std::uint8_t* serial) {
  return CommandCycle(link, RequestFrame(kRequest), Fail::kRetry,
                      SerialAnswer(kRequest, StatusRule::kA, serial));
}

PlxResult piccrequestex(PlxLink& link, const std::uint8_t* serial) {
  if (Missing({serial})) return status::kBadAnswer;
  RequestFrame request(kRequestEx);
  request.Add(serial, kSerial).Finish();
  return CommandCycle(link, request, Fail::kRetry, StatusOnly(kRequestEx));
}

PlxResult piccauthkey1(PlxLink& link, const std::uint8_t* serial, std::uint8_t p2,
                       std::uint8_t p3, const std::uint8_t* key) {
  if (Missing({serial, key})) return status::kBadAnswer;
  RequestFrame request(kAuthKey1);
  request.Add(serial, kSerial).Add(p2).Add(p3).Secret().Add(key, kKey).Finish();
  // A failed transfer gives 24 at once, without the request being sent again.
  return CommandCycle(link, request, Fail::kFailAtOnce, StatusOnly(kAuthKey1));
}

PlxResult piccauthkey2(PlxLink& link, const std::uint8_t* serial, std::uint8_t p2,
                       std::uint8_t p3) {
  if (Missing({serial})) return status::kBadAnswer;
  RequestFrame request(kAuthKey2);
  request.Add(serial, kSerial).Add(p2).Add(p3).Finish();
  return CommandCycle(link, request, Fail::kFailAtOnce, StatusOnly(kAuthKey2));
}

PlxResult picchalt(PlxLink& link) {
  return CommandCycle(link, RequestFrame(kHalt), Fail::kFailAtOnce, StatusOnly(kHalt));
}

PlxResult piccread(PlxLink& link, std::uint8_t block, std::uint8_t* data16) {
  RequestFrame request(kRead);
  request.Add(block).Finish();
  // kReadFail gives this command two failure codes: 3 when the time-outs could not be set, 24 when
  // the transfer failed.
  return CommandCycle(link, request, Fail::kReadFail, BlockAnswer(kRead, data16));
}

PlxResult piccwrite(PlxLink& link, std::uint8_t block, const std::uint8_t* data16) {
  if (Missing({data16})) return status::kBadAnswer;
  RequestFrame request(kWrite);
  request.Add(block).Add(data16, 16).Finish();
  return CommandCycle(link, request, Fail::kFail, StatusOnly(kWrite));
}

PlxResult piccreadex(PlxLink& link, std::uint8_t p1, std::uint8_t* serial, std::uint8_t p3,
                     std::uint8_t p4, const std::uint8_t* key, std::uint8_t* data48) {
  // data48 is left out of the test because it is only written, never sent; serial is tested
  // because it is both.
  if (Missing({serial, key})) return status::kBadAnswer;
  RequestFrame request = SectorHead(kReadEx, p1, serial, p3, p4, key);
  request.Finish();
  return CommandCycle(link, request, Fail::kRetry, SectorAnswer(kReadEx, serial, data48));
}

PlxResult piccwriteex(PlxLink& link, std::uint8_t p1, std::uint8_t* serial, std::uint8_t p3,
                      std::uint8_t p4, const std::uint8_t* key, const std::uint8_t* data48) {
  return SectorCommand(link, kWriteEx, p1, serial, p3, p4, key, data48, 48, StatusRule::kB);
}

PlxResult piccchangesinglekey(PlxLink& link, std::uint8_t p1, std::uint8_t* serial,
                              std::uint8_t p3, std::uint8_t p4, const std::uint8_t* firstKey,
                              const std::uint8_t* secondKey) {
  return SectorCommand(link, kChangeSingleKey, p1, serial, p3, p4, firstKey, secondKey, kKey,
                       StatusRule::kA);
}

PlxResult piccchangesinglekeyex(PlxLink& link, std::uint8_t p1, std::uint8_t* serial,
                                std::uint8_t p3, std::uint8_t p4, const std::uint8_t* key,
                                const std::uint8_t* bytes17) {
  return SectorCommand(link, kChangeSingleKeyEx, p1, serial, p3, p4, key, bytes17, 17,
                       StatusRule::kA);
}

PlxResult piccchangeallkey(PlxLink& link, std::uint8_t p1, std::uint8_t* serial,
                           std::uint8_t* pair, std::uint8_t p4) {
  if (Missing({serial, pair})) return status::kBadAnswer;
  RequestFrame request(kChangeAllKey);
  // Not built with SectorHead, because the two bytes of pair stand where p3 would and no key
  // follows: 1 + 1 + 4 + 2 + 1 + 1 = 10 bytes.
  request.Add(p1).Add(serial, kSerial).Add(pair, 2).Add(p4).Finish();
  // Both buffers were inputs and an accepted answer overwrites both, so a caller that needs the
  // old values must copy them first.
  return CommandCycle(link, request, Fail::kFail, SerialPairAnswer(kChangeAllKey, serial, pair));
}

PlxResult pcdwritekeytoe2(PlxLink& link, std::uint8_t p1, std::uint8_t p2,
                          const std::uint8_t* key) {
  if (Missing({key})) return status::kBadAnswer;
  RequestFrame request(kWriteKeyToE2);
  request.Add(p1).Add(p2).Secret().Add(key, kKey).Finish();
  return CommandCycle(link, request, Fail::kRetry, StatusOnly(kWriteKeyToE2));
}

PlxResult pcdwritekeytoram(PlxLink& link, std::uint8_t p1, std::uint8_t p2,
                           const std::uint8_t* bytes48) {
  if (Missing({bytes48})) return status::kBadAnswer;
  RequestFrame request(kWriteKeyToRam);
  request.Add(p1).Add(p2).Secret().Add(bytes48, 48).Finish();
  return CommandCycle(link, request, Fail::kRetry, StatusOnly(kWriteKeyToRam));
}

PlxResult pcdgetcustomizedata1(PlxLink& link, std::uint8_t* data4) {
  // The four data bytes come back the way a serial does, so SerialAnswer fits, with kNone in place
  // of a status rule.
  return CommandCycle(link, RequestFrame(kGetCustomizeData1), Fail::kRetry,
                      SerialAnswer(kGetCustomizeData1, StatusRule::kNone, data4));
}

PlxResult pcdsetcustomizedata1(PlxLink& link, const std::uint8_t* data4) {
  if (Missing({data4})) return status::kBadAnswer;
  RequestFrame request(kSetCustomizeData1);
  request.Add(data4, 4).Finish();
  return CommandCycle(link, request, Fail::kRetry, StatusOnly(kSetCustomizeData1));
}

PlxResult pcdbeep(PlxLink& link, std::uint32_t value) {
  RequestFrame request(kBeep);
  // Low byte first, and bits 16 and up are dropped: 0x0123 goes out as 23 01, 0x10005 as 05 00.
  request.Add(static_cast<std::uint8_t>(value & 0xFF))
      .Add(static_cast<std::uint8_t>((value >> 8) & 0xFF))
      .Finish();
  return CommandCycle(link, request, Fail::kRetry, BeepAnswer(kBeep));
}

PlxResult pcdgetdevicenumber(PlxLink& link, std::uint8_t* number4) {
  return CommandCycle(link, RequestFrame(kGetDeviceNumber), Fail::kRetry,
                      SerialAnswer(kGetDeviceNumber, StatusRule::kNone, number4));
}

PlxResult lcddispfull(PlxLink& link, const char* text) {
  std::uint8_t line[kLcdText];
  std::memset(line, ' ', sizeof line);
  // The line is filled with spaces first, so a short text needs no padding step: "AB" gives two
  // letters and 28 spaces. strnlen stops at 30, so a longer text is cut, and the terminating zero
  // is never copied.
  if (text != nullptr) std::memcpy(line, text, strnlen(text, kLcdText));
  RequestFrame request(kLcdDispFull);
  request.Add(line, sizeof line).Finish();
  return CommandCycle(link, request, Fail::kRetry, BeepAnswer(kLcdDispFull));
}

bool mybeep() { return platform::SpeakerBeep(2000, 300); }

}  // namespace sorncard::plx
