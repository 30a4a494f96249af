// HID devices on the virtual device bus: the entries of <bus>/hid/, one connection per
// open handle, one 65-byte message per report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hid.h"

namespace platform::vbus {

// Vendor and product id from an entry name "vvvv_pppp" or "vvvv_pppp_<tag>" (four
// lower-case hex digits each, a non-empty tag); false for any other name.
bool ParseHidEntryName(std::string_view name, std::uint16_t& vendorId, std::uint16_t& productId);

class VbusHid final : public HidPlatform {
 public:
  explicit VbusHid(std::string busRoot);
  std::unique_ptr<HidDeviceSet> PresentDevices() override;
  std::shared_ptr<HidHandle> Open(const std::string& path, HidAccess access) override;

 private:
  std::string root_;
  std::string folder_;
};

}  // namespace platform::vbus
