// The platform services the library talks to: the platform's, unless a test has put its
// own in place.
#pragma once

#include "platform/devicecontext.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/usbprint.h"

namespace printer {

platform::Spooler& Spooler();
platform::Registry& Registry();
platform::UsbPrintPlatform& UsbPrint();             // the status channel's devices
platform::DeviceContextPlatform& DeviceContext();   // the pass-through write's text output

// For tests: each replaces the platform's services until called with null.
void UseBackend(platform::Spooler* spooler, platform::Registry* registry);
void UseUsbPrint(platform::UsbPrintPlatform* usbPrint);
void UseDeviceContext(platform::DeviceContextPlatform* deviceContext);

}  // namespace printer
