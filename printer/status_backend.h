// The USB printer devices the status channel talks to: the platform's, unless a test has
// put its own in place.
#pragma once

#include "platform/usbprint.h"

namespace printer {

platform::UsbPrintPlatform& UsbPrint();

// For tests: replaces the platform's USB printer devices until called with null.
void UseUsbPrint(platform::UsbPrintPlatform* usbPrint);

}  // namespace printer
