// The HID reader as a ReaderDevice: the reader commands of the reader link component, sent
// over the library's own HID link.
#pragma once

#include <string>

#include "sorncard/card_state.h"
#include "sorncard/hid_link.h"
#include "sorncard/reader_device.h"

namespace sorncard {

// Shows one text to the user and returns once it is acknowledged.
using ShowMessage = void (*)(const std::string& text);

// Writes start at bit 128: block 0, the manufacturer block, is never written.
constexpr std::int32_t kHidProtectedBits = 128;

class HidReaderDevice final : public ReaderDevice {
 public:
  HidReaderDevice(CardState& state, HidLink& link, ShowMessage showMessage);

  int Probe() override;
  ResultByte LastError() override;
  ResultByte ControlLed(std::int32_t state) override;
  ResultByte Beep(std::int32_t value) override;
  ResultByte OpenY() override;
  ResultByte NoOp() override;
  ResultByte ScanCard() override;
  ResultByte ReservedOp() override;
  ResultByte Close() override;
  ResultByte ReadBits(const std::uint8_t* key, std::uint8_t* buffer, std::int32_t bitLength,
                      std::int32_t bitOffset) override;
  ResultByte WriteBits(const std::uint8_t* key, const std::uint8_t* buffer,
                       std::int32_t keySelect, std::int32_t bitLength,
                       std::int32_t bitOffset) override;
  ResultByte IoControl(std::int32_t code, std::int32_t arg1, std::int32_t arg2) override;
  ResultByte DeviceInfo(std::uint8_t* out) override;
  ResultByte ChangeKey(const std::uint8_t* key1, const std::uint8_t* key2, std::int32_t arg1,
                       std::int32_t arg2, std::int32_t arg3) override;
  ResultByte ChangeKeyEx(const std::uint8_t* newKeyA, const std::uint8_t* access,
                         const std::uint8_t* newKeyB, const std::uint8_t* authKey,
                         std::int32_t sector, std::int32_t keySelect, std::int32_t mode) override;
  ResultByte AuthSector(const std::uint8_t* info, std::int32_t sector, std::int32_t keySelect,
                        const std::uint8_t* key) override;
  ~HidReaderDevice() override = default;
  // A spare operation after the destructor; it does nothing and nobody calls it.
  virtual ResultByte SpareOp(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t) {
    return 0;
  }

 private:
  CardState& state_;
  HidLink& link_;
  ShowMessage showMessage_;
};

}  // namespace sorncard
