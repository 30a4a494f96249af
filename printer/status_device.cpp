/*
 * Maps a print queue to the device path of a USB printer interface. FindUsbPrinterPath lists the
 * interfaces, reads the queue's instance id from the registry and lets SelectUsbPrinter compare
 * the two. The selection is an index into that same list, so the list must stay unchanged until
 * the path is taken from it.
 */
#include "printer/status_device.h"

#include <array>
#include <cstdint>

#include "platform/utf16le.h"

namespace printer {
namespace {

constexpr char kPrintersKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr char kPnPDataKey[] = "PnPData";
constexpr std::uint32_t kInstanceIdBytes = 2048;

// Changes the trailing run of spaces only: "A B  " becomes "A B__". The parameter is a copy, so
// the interface's own text stays as it was.
std::u16string WithTrailingSpacesMarked(std::u16string location) {
  for (auto it = location.rbegin(); it != location.rend() && *it == u' '; ++it) *it = u'_';
  return location;
}

}  // namespace

std::optional<std::u16string> ReadDeviceInstanceId(platform::Registry& registry,
                                                   const std::string& queue) {
  // A queue name is one key component: a "\" in it would reach another key.
  if (queue.empty() || queue.find('\\') != std::string::npos) return std::nullopt;
  const auto key = registry.OpenLocalMachine(std::string(kPrintersKey) + "\\" + queue + "\\" +
                                             kPnPDataKey);
  if (!key) return std::nullopt;
  // Zeroed first, so a value stored without a terminator still ends where its own bytes do.
  std::array<std::uint8_t, kInstanceIdBytes> data{};
  std::uint32_t type = 0;
  std::uint32_t size = kInstanceIdBytes;
  if (key->QueryValue(u"DeviceInstanceId", type, data.data(), size) != 0) return std::nullopt;
  // The text ends at its first zero unit, at the latest at the end of the buffer.
  return platform::Utf16LeUntilZero(data.data(), data.size());
}

std::optional<std::size_t> SelectUsbPrinter(const std::vector<platform::UsbPrinterInterface>& interfaces,
                                            const std::u16string& instanceId) {
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    // The first location missing from the id wins. With id "xA_y" and locations "A " and "B", "A_"
    // is found and passed over, and index 1 is returned. An empty location is found at position 0
    // in every id, so it is never chosen.
    if (instanceId.find(WithTrailingSpacesMarked(interfaces[i].location)) == std::u16string::npos)
      return i;
  }
  return std::nullopt;
}

std::optional<std::string> FindUsbPrinterPath(platform::UsbPrintPlatform& usbPrint,
                                              platform::Registry& registry,
                                              const std::string& queue) {
  std::vector<platform::UsbPrinterInterface> interfaces;
  if (!usbPrint.ListInterfaces(interfaces) || interfaces.empty()) return std::nullopt;
  const auto instanceId = ReadDeviceInstanceId(registry, queue);
  if (!instanceId) return std::nullopt;
  const auto chosen = SelectUsbPrinter(interfaces, *instanceId);
  if (!chosen) return std::nullopt;
  return interfaces[*chosen].path;
}

}  // namespace printer
