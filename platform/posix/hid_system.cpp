#include "platform/hid.h"

#include "backends.h"
#include "hid_hidraw.h"
#include "vbus.h"

namespace platform {

HidPlatform& SystemHid() {
  // Made on first use, so loading a library does nothing by itself.
  if (vbus::BusRoot()) return vbus::BusHid();
  static posix::HidrawHid hidraw;
  return hidraw;
}

}  // namespace platform
