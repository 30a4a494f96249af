/*
 * Chooses on each call between the installed pointer, which is not owned, and the platform's
 * devices.
 */
#include "printer/status_backend.h"

namespace printer {
namespace {
platform::UsbPrintPlatform* g_usbPrint = nullptr;
}  // namespace

platform::UsbPrintPlatform& UsbPrint() {
  return g_usbPrint != nullptr ? *g_usbPrint : platform::SystemUsbPrint();
}

void UseUsbPrint(platform::UsbPrintPlatform* usbPrint) { g_usbPrint = usbPrint; }

}  // namespace printer
