// HID devices of the virtual device bus in a folder the caller names, rather than the one
// CARDSTATION_VBUS gives the whole process.
#pragma once

#include <memory>
#include <string>

#include "platform/hid.h"

namespace platform {

// The devices under `busFolder`/hid/, as SystemHid() gives them with CARDSTATION_VBUS set.
std::unique_ptr<HidPlatform> BusHid(const std::string& busFolder);

}  // namespace platform
