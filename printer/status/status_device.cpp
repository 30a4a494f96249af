#include "printer/status/status_device.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/spooler.h"
#include "platform/utf16le.h"

namespace printer {
namespace {

constexpr char kPrintersKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
constexpr char16_t kPnPDataKey[] = u"PnPData";
constexpr std::uint32_t kInstanceIdBytes = 2048;

std::u16string WithTrailingSpacesMarked(std::u16string location) {
  for (auto it = location.rbegin(); it != location.rend() && *it == u' '; ++it) *it = u'_';
  return location;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::u16string> ReadDeviceInstanceId(platform::Registry& registry,
                                                   const std::string& queue) {
  // The name is checked as the text it stands for: in a double-byte code page 0x5C can be
  // the second byte of a character, and only a real "\\" would reach another key.
  const std::u16string name = platform::AnsiToUtf16(queue);
  if (name.empty() || name.find(u'\\') != std::u16string::npos) return std::nullopt;
  const auto printers = registry.OpenLocalMachine(kPrintersKey);
  if (!printers) return std::nullopt;
  const auto key = printers->OpenSubKey(name + u"\\" + kPnPDataKey);
  if (!key) return std::nullopt;
  std::array<std::uint8_t, kInstanceIdBytes> data{};
  std::uint32_t type = 0;
  std::uint32_t size = kInstanceIdBytes;
  if (key->QueryValue(u"DeviceInstanceId", type, data.data(), size) != 0) return std::nullopt;
  // The text ends at its first zero unit, at the latest at the end of the buffer.
  return platform::Utf16LeUntilZero(data.data(), data.size());
}

namespace {

bool PathNamesInstance(std::string_view path, const std::u16string& instanceId) {
  // Instance ids are ASCII; the path must hold exactly "\\?\" + id + "#" at its start,
  // so a longer id that merely begins with this one does not count.
  constexpr std::string_view kPrefix = "\\\\?\\";
  if (instanceId.empty() || path.size() < kPrefix.size() + instanceId.size() + 1 ||
      path.substr(0, kPrefix.size()) != kPrefix)
    return false;
  const std::string_view part = path.substr(kPrefix.size(), instanceId.size() + 1);
  for (std::size_t i = 0; i < instanceId.size(); ++i) {
    const char16_t unit = instanceId[i];
    if (unit > 0x7F) return false;
    const char wanted = unit == u'\\' ? '#' : static_cast<char>(unit);
    if (LowerAscii(part[i]) != LowerAscii(wanted)) return false;
  }
  return part.back() == '#';
}

}  // namespace

std::optional<std::size_t> SelectUsbPrinter(const std::vector<platform::UsbPrinterInterface>& interfaces,
                                            const std::u16string& instanceId) {
  for (std::size_t i = 0; i < interfaces.size(); ++i)
    if (PathNamesInstance(interfaces[i].path, instanceId)) return i;
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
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
