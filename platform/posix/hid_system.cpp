#include "platform/hid.h"

#include "hid_hidraw.h"
#include "hid_vbus.h"
#include "vbus.h"

namespace platform {

HidPlatform& SystemHid() {
  // Made on first use, so loading a library does nothing by itself.
  if (const auto& bus = vbus::BusRoot()) {
    static posix::VbusHid busHid(*bus + "/hid");
    return busHid;
  }
  static posix::HidrawHid hidraw;
  return hidraw;
}

}  // namespace platform
