/*
 * Gives each caller its own HID platform over the folder it names.
 */
#include "platform/bus_hid.h"

#include "hid_vbus.h"

namespace platform {

std::unique_ptr<HidPlatform> BusHid(const std::string& busFolder) {
  return std::make_unique<vbus::VbusHid>(busFolder);
}

}  // namespace platform
