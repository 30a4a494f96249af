// The card-data library's process-wide state: the selected device, the last error byte
// and the device information block. The library holds one; tests make their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sorncard {

class ReaderDevice;

constexpr std::size_t kDeviceInfoSize = 16;

struct CardState {
  // The device bProbe chose; null when none is selected.
  ReaderDevice* CurrentDevice = nullptr;
  // Written only by the HID probe and card scan, and by the CH375 beep and device
  // information (its raw status).
  std::uint8_t LastErrorByte = 0;
  // HID: reader status record bytes 18 to 29 at 0 to 11. CH375: the card serial at 0 to 3.
  // Bytes 12 to 15 stay zero.
  std::array<std::uint8_t, kDeviceInfoSize> DeviceInfoBlock{};
};

}  // namespace sorncard
