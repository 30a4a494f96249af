// Linux has no system interface for the CH375 reader, the spooler, the registry, USB
// printers or printer device contexts: the bus backends serve them, and without a bus
// they find nothing.
#include "backends.h"

namespace platform {

Ch375Platform& SystemCh375() { return vbus::BusCh375(); }
Spooler& SystemSpooler() { return vbus::BusSpooler(); }
Registry& SystemRegistry() { return vbus::BusRegistry(); }
UsbPrintPlatform& SystemUsbPrint() { return vbus::BusUsbPrint(); }
DeviceContextPlatform& SystemDeviceContext() { return vbus::BusDeviceContext(); }

std::unique_ptr<PrinterDeviceContext> PrinterDeviceContext::ForQueue(const std::string& queue) {
  return vbus::BusPrinterDeviceContext(queue);
}

}  // namespace platform
