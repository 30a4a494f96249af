// USB printer status devices: the device interfaces of the USB printer class, each a
// device path with the device's location text, and a direct write/read channel to one.
// Which interface belongs to which queue is the printer library's decision, not ours.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// How long a read waits for the device's answer before it gives up.
constexpr std::chrono::milliseconds kUsbPrintReadLimit{2000};

struct UsbPrinterInterface {
  std::string path;          // device path as the platform names it (UTF-8)
  std::u16string location;   // location information text; empty when unreadable
};

// One open USB printer device; destroying it closes the device.
class UsbPrintDevice {
 public:
  virtual ~UsbPrintDevice() = default;
  // Writes the bytes as one transfer; false when not all went out.
  virtual bool Write(const std::uint8_t* data, std::size_t length) = 0;
  // Reads one answer of at most `capacity` bytes, waiting at most `limit`. False on
  // failure or when nothing arrived in time; the device is then still open.
  virtual bool Read(std::vector<std::uint8_t>& answer, std::size_t capacity,
                    std::chrono::milliseconds limit) = 0;
};

class UsbPrintPlatform {
 public:
  virtual ~UsbPrintPlatform() = default;
  // The present USB printer interfaces in member-index order, skipping those whose
  // path cannot be read. False when the device-setup service itself is unavailable.
  virtual bool ListInterfaces(std::vector<UsbPrinterInterface>& interfaces) = 0;
  // Opens the device for reading and writing, not shared. Null on failure.
  virtual std::unique_ptr<UsbPrintDevice> Open(const std::string& path) = 0;
};

// usbprint/ of the virtual device bus when CARDSTATION_VBUS is set (both platforms);
// otherwise SetupAPI loaded at run time and the device opened by path on Windows, and no
// devices on Linux.
UsbPrintPlatform& SystemUsbPrint();

}  // namespace platform
