// Where the driver looks for the reader, from the DEVICENAME of its reader.conf entry:
// "vbus:DIR" names a bus folder; anything else (or no name) leaves the choice to the
// process's HID backend, which follows CARDSTATION_VBUS or else finds the reader on the
// system by vendor and product id.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/hid.h"

namespace pcsc {

// The bus folder a device name names, if it names one.
std::optional<std::string> BusFolderOf(std::string_view deviceName);

struct HidChoice {
  platform::HidPlatform* hid = nullptr;
  std::unique_ptr<platform::HidPlatform> owned;  // set when the choice made its own
};

HidChoice SystemHidFor(std::string_view deviceName);

}  // namespace pcsc
