// The reader calls of the ZELT_MF_VQM_M1 stand-in, over the station's HID reader link.
// Each call is one or two reader commands; results are the reader link's codes (0 on
// success), or the command's own failure code for arguments it cannot use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readerlink/exchanger.h"

namespace zelt_standin {

using Result16 = std::uint16_t;

// The contactless block prologue: an I-block with a CID byte.
constexpr std::size_t kPrologueBytes = 2;
// Beep values of the reader's beep command that stand for the beeper on and off.
constexpr int kBeeperOnValue = 0xFFFF;
constexpr int kBeeperOffValue = 0;

class VqmReader {
 public:
  explicit VqmReader(readerlink::Exchanger& link) : link_(link) {}

  Result16 Led(int on);
  Result16 Beeper(int on);

  // Type-A request: the reader's answer byte widened to 32 bits.
  Result16 CardRequest(int mode, std::uint32_t* answer);
  // Anticollision: the card's serial, first byte least significant.
  Result16 CardSerial(int mode, std::uint32_t* serial);
  // Field off and on again; the value's low byte goes to the reader.
  Result16 FieldReset(int value);

  // Activates the contactless CPU card; its ATS to `ats` (256 bytes), the size to `length`.
  Result16 CpuActivate(int mode, std::uint16_t* length, std::uint8_t* ats);
  // One block: prologue and APDU out; the answer is the same prologue, the response data
  // and SW1 SW2 (room for VQM_BLOCK_ANSWER_ROOM bytes). Outputs only on success.
  Result16 CpuBlock(const std::uint8_t* block, int length, std::uint8_t* answer,
                    std::uint16_t* answerLength);

  // Chooses the PSAM slot that the reset and the APDUs go to.
  Result16 PsamSlot(int slot);
  Result16 PsamReset(std::uint16_t* length, std::uint8_t* atr);
  Result16 PsamApdu(int length, const std::uint8_t* apdu, std::uint16_t* answerLength,
                    std::uint8_t* answer);

  // Request, anticollision and select of an M1 card; the serial on success.
  std::uint8_t ScanCard(int mode, std::uint32_t* serial);

 private:
  readerlink::Exchanger& link_;
  std::uint32_t psamSlot_ = 1;
};

}  // namespace zelt_standin
