// Finding the USB printer device of a queue, for the status channel that bypasses the
// spooler.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/usbprint.h"

namespace printer {

// The queue's device instance id: value "DeviceInstanceId" of its PnPData key, as UTF-16
// text. `queue` is ANSI text; converted, it names one key, so a "\" in it gives nullopt,
// as does a key or value that cannot be read.
std::optional<std::u16string> ReadDeviceInstanceId(platform::Registry& registry,
                                                   const std::string& queue);

// Which interface belongs to the queue, given the queue's device instance id. First the
// interface whose device path names that instance: "\\?\" followed by the id with each
// "\" as "#", then "#" (ASCII case ignored), as Windows names a USB printer interface.
// Only when no path does: the first interface whose location text, trailing spaces
// counted as "_", does not occur in the id (a queue's id names the locations of the
// printers enumerated before its own, so those are passed over; an empty location occurs
// everywhere and never matches). Nullopt for none.
std::optional<std::size_t> SelectUsbPrinter(const std::vector<platform::UsbPrinterInterface>& interfaces,
                                            const std::u16string& instanceId);

// The device path of the queue's USB printer; nullopt when there is none.
std::optional<std::string> FindUsbPrinterPath(platform::UsbPrintPlatform& usbPrint,
                                              platform::Registry& registry,
                                              const std::string& queue);

}  // namespace printer
