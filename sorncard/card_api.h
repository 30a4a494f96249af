// The card exports' logic: the reader choice of bProbe, the test for a selected reader,
// the kind test of the HID-only exports, and the PSAM exports on the HID link. The export
// layer only catches failures and passes arguments through.
#pragma once

#include <cstdint>

#include "readerlink/exchanger.h"
#include "sorncard/card_state.h"
#include "sorncard/reader_device.h"

namespace sorncard {

class CardApi {
 public:
  // `hidCommands` is the HID link the PSAM exports use directly.
  CardApi(CardState& state, ReaderDevice& hid, ReaderDevice& ch375,
          readerlink::Exchanger& hidCommands)
      : state_(state), hid_(hid), ch375_(ch375), hidCommands_(hidCommands) {}

  // Deselects, probes the HID reader, then the CH375 reader; 1 when one was selected.
  int bProbe();
  ResultByte iOpen();
  ResultByte iClose();
  ResultByte iBeep(std::int32_t value);
  ResultByte iDevice(std::uint8_t* out);
  int iGetLastError() const { return state_.LastErrorByte; }
  ResultByte iScanCard();
  ResultByte iRead(const std::uint8_t* key, std::uint8_t* buffer, std::int32_t bitLength,
                   std::int32_t bitOffset);
  ResultByte iWrite(const std::uint8_t* key, const std::uint8_t* buffer, std::int32_t keySelect,
                    std::int32_t bitLength, std::int32_t bitOffset);
  ResultByte iIOCtl(std::int32_t code, std::int32_t arg1, std::int32_t arg2);
  ResultByte iChangePwd(const std::uint8_t* key1, const std::uint8_t* key2, std::int32_t arg1,
                        std::int32_t arg2, std::int32_t arg3);
  ResultByte iChangePwdEx(const std::uint8_t* newKeyA, const std::uint8_t* access,
                          const std::uint8_t* newKeyB, const std::uint8_t* authKey,
                          std::int32_t sector, std::int32_t keySelect, std::int32_t mode);
  ResultByte iContrlLED(std::int32_t state);
  ResultByte iCPU_SelectPSAM(std::int32_t slot);
  ResultByte iSAM_ReadOther_Response(std::uint8_t* flag, std::uint8_t* length,
                                     std::uint8_t* buffer);
  ResultByte iCPU_SendData(std::int32_t apduLength, const std::uint8_t* apdu,
                           std::uint8_t* answerLength, std::uint8_t* answer);
  ResultByte iWriteY();
  ResultByte iOpenY();

 private:
  // The selected device, or null.
  ReaderDevice* Selected() const { return state_.CurrentDevice; }
  ResultByte HidOnlyGate() const;

  CardState& state_;
  ReaderDevice& hid_;
  ReaderDevice& ch375_;
  readerlink::Exchanger& hidCommands_;
};

}  // namespace sorncard
