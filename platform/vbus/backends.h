// The bus backends, one per device interface, for the System*() factories of each
// platform. Each reaches the bus named by CARDSTATION_VBUS; without one, it finds no
// devices (the Linux build) and is not chosen at all (the Windows build).
#pragma once

#include <memory>
#include <string>

#include "platform/ch375.h"
#include "platform/devicecontext.h"
#include "platform/hid.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/usbprint.h"

namespace platform::vbus {

HidPlatform& BusHid();
Ch375Platform& BusCh375();
Spooler& BusSpooler();
Registry& BusRegistry();
UsbPrintPlatform& BusUsbPrint();
DeviceContextPlatform& BusDeviceContext();
std::unique_ptr<PrinterDeviceContext> BusPrinterDeviceContext(const std::string& queue);

}  // namespace platform::vbus
