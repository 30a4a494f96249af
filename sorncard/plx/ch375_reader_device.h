// The CH375 reader as a ReaderDevice. This build has no CH375 channel yet: the device
// finds no reader, so the probe never selects it.
#pragma once

#include "sorncard/card_state.h"
#include "sorncard/reader_device.h"

namespace sorncard {

class Ch375ReaderDevice final : public ReaderDevice {
 public:
  explicit Ch375ReaderDevice(CardState& state) : ReaderDevice(kCh375ReaderKind), state_(state) {}

  int Probe() override { return 0; }
  ResultByte LastError() override { return state_.LastErrorByte; }
  ResultByte ControlLed(std::int32_t) override;
  ResultByte Beep(std::int32_t) override;
  ResultByte OpenY() override;
  ResultByte NoOp() override;
  ResultByte ScanCard() override;
  ResultByte ReservedOp() override;
  ResultByte Close() override;
  ResultByte ReadBits(const std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t) override;
  ResultByte WriteBits(const std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t,
                       std::int32_t) override;
  ResultByte IoControl(std::int32_t, std::int32_t, std::int32_t) override;
  ResultByte DeviceInfo(std::uint8_t*) override;
  ResultByte ChangeKey(const std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t,
                       std::int32_t) override;
  ResultByte ChangeKeyEx(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                         const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t) override;
  ResultByte AuthSector(const std::uint8_t*, std::int32_t, std::int32_t,
                        const std::uint8_t*) override;

 private:
  CardState& state_;
};

}  // namespace sorncard
