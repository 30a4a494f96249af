/*
 * Turns a device name into a HID backend: one made for this choice, or the process's own.
 */
#include "pcsc/hid_choice.h"

#include "platform/bus_hid.h"

namespace pcsc {

constexpr std::string_view kBusPrefix = "vbus:";

std::optional<std::string> BusFolderOf(std::string_view deviceName) {
  if (deviceName.substr(0, kBusPrefix.size()) != kBusPrefix) return std::nullopt;
  const std::string_view folder = deviceName.substr(kBusPrefix.size());
  // A bare "vbus:" counts as naming no folder.
  if (folder.empty()) return std::nullopt;
  return std::string(folder);
}

HidChoice SystemHidFor(std::string_view deviceName) {
  HidChoice choice;
  if (const std::optional<std::string> folder = BusFolderOf(deviceName)) {
    choice.owned = platform::BusHid(*folder);
    // Borrowed from `owned`, so it is valid only while that object lives.
    choice.hid = choice.owned.get();
  } else {
    choice.hid = &platform::SystemHid();
  }
  return choice;
}

}  // namespace pcsc
