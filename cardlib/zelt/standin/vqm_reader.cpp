/*
 * Carries out the reader calls as readerlink commands over the one connection in link_. Most
 * methods check their pointers, run a command and pass its result code back. Where readerlink
 * reports a single byte but the caller's variable is wider, a local byte receives it and is copied
 * out only on success. PsamSlot leaves the chosen slot in psamSlot_, which PsamReset then uses.
 * CpuBlock also translates between the caller's blocks, which begin with a prologue, and the bare
 * APDUs that readerlink exchanges.
 */
#include "cardlib/zelt/standin/vqm_reader.h"

#include <algorithm>
#include <array>

#include "cardlib/zelt/vqm_api.h"
#include "readerlink/apdu_chain.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/device_commands.h"
#include "readerlink/m1_commands.h"
#include "readerlink/result_codes.h"

namespace zelt_standin {

namespace code = readerlink::code;
namespace rl = readerlink;

// CpuBlock gets no size for the caller's answer buffer, so this ties the room promised in
// vqm_api.h to the most it can write.
static_assert(VQM_BLOCK_ANSWER_ROOM >= kPrologueBytes + rl::kMaxApduAnswer,
              "a block answer holds the prologue and the longest response");

// Any nonzero value counts as on and is reduced to 1 before it is sent.
Result16 VqmReader::Led(int on) { return rl::LED_Control(link_, on != 0 ? 1 : 0); }

Result16 VqmReader::Beeper(int on) {
  return rl::Beeps(link_, on != 0 ? kBeeperOnValue : kBeeperOffValue);
}

Result16 VqmReader::CardRequest(int mode, std::uint32_t* answer) {
  if (answer == nullptr) return code::kM1RequestFailure;
  std::uint8_t type = 0;
  const rl::ResultCode result = rl::M1_Request(link_, static_cast<std::uint32_t>(mode), &type);
  // Widens the one-byte card type into the caller's 32 bits; on failure *answer keeps its old
  // value.
  if (result == code::kOk) *answer = type;
  return result;
}

Result16 VqmReader::CardSerial(int mode, std::uint32_t* serial) {
  return rl::M1_Anticoll(link_, static_cast<std::uint32_t>(mode), serial);
}

Result16 VqmReader::FieldReset(int value) {
  return rl::M1_RestCard(link_, static_cast<std::uint32_t>(value));
}

Result16 VqmReader::CpuActivate(int /*mode*/, std::uint16_t* length, std::uint8_t* ats) {
  if (length == nullptr) return code::kRfRatsFailure;
  std::uint8_t size = 0;
  const rl::ResultCode result = rl::RF_SC_RATS(link_, &size, ats);
  if (result == code::kOk) *length = size;
  return result;
}

// Drops the prologue from the caller's block, sends the rest as an APDU, and returns the response
// behind a copy of that same prologue.
Result16 VqmReader::CpuBlock(const std::uint8_t* block, int length, std::uint8_t* answer,
                             std::uint16_t* answerLength) {
  // A block carries at least the prologue and a four-byte command header.
  if (block == nullptr || answer == nullptr || answerLength == nullptr ||
      length < static_cast<int>(kPrologueBytes) + 4 ||
      length > static_cast<int>(kPrologueBytes + rl::kMaxApduLength)) {
    // The bounds also keep the subtraction below from going negative, which the cast to unsigned
    // would turn into a huge length.
    return code::kRfSendFailure;
  }
  std::array<std::uint8_t, rl::kMaxApduAnswer + 1> response{};
  std::uint8_t responseLength = 0;
  const rl::ResultCode result =
      rl::RF_SC_SendData(link_, static_cast<std::uint32_t>(length - static_cast<int>(kPrologueBytes)),
                         block + kPrologueBytes, &responseLength, response.data());
  if (result != code::kOk) return result;
  // The answer is written only after a successful exchange. A two-byte response, for example,
  // gives an answer length of kPrologueBytes + 2.
  std::copy_n(block, kPrologueBytes, answer);
  std::copy_n(response.begin(), responseLength, answer + kPrologueBytes);
  *answerLength = static_cast<std::uint16_t>(responseLength + kPrologueBytes);
  return code::kOk;
}

Result16 VqmReader::PsamSlot(int slot) {
  const rl::ResultCode result = rl::PSAM_Select(link_, static_cast<std::uint32_t>(slot));
  // Remembered only on success, so after a refused selection PsamReset still addresses the
  // previous slot.
  if (result == code::kOk) psamSlot_ = static_cast<std::uint32_t>(slot);
  return result;
}

Result16 VqmReader::PsamReset(std::uint16_t* length, std::uint8_t* atr) {
  if (length == nullptr) return code::kPsamFailure;
  std::uint8_t size = 0;
  const rl::ResultCode result = rl::PSAM_RATS(link_, psamSlot_, &size, atr);
  if (result == code::kOk) *length = size;
  return result;
}

Result16 VqmReader::PsamApdu(int length, const std::uint8_t* apdu, std::uint16_t* answerLength,
                             std::uint8_t* answer) {
  if (apdu == nullptr || answer == nullptr || answerLength == nullptr || length < 0 ||
      length > static_cast<int>(rl::kMaxApduLength)) {
    // A negative length has to be refused before the cast to unsigned below.
    return code::kPsamSendFailure;
  }
  std::uint8_t size = 0;
  const rl::ResultCode result =
      rl::PSAM_SendData(link_, static_cast<std::uint32_t>(length), apdu, &size, answer);
  if (result == code::kOk) *answerLength = size;
  return result;
}

std::uint8_t VqmReader::ScanCard(int mode, std::uint32_t* serial) {
  if (serial == nullptr) return code::kM1AnticollFailure;
  std::uint8_t answer = 0;
  std::uint32_t found = 0;
  rl::ResultCode result = rl::M1_Request(link_, static_cast<std::uint32_t>(mode), &answer);
  // Each step runs only if the one before it succeeded, so the first failure is the result
  // returned.
  if (result == code::kOk) result = rl::M1_Anticoll(link_, 0, &found);
  if (result == code::kOk) result = rl::M1_Select(link_, found, &answer);
  // The serial is handed out only once the card has been selected; a card found but not selected
  // leaves *serial unchanged.
  if (result == code::kOk) *serial = found;
  return result;
}

}  // namespace zelt_standin
