/*
 * Chooses, for each service, between a stored replacement pointer and the platform's own object.
 * The accessors test the pointer on each call, so a change made by a Use function counts from the
 * next call on. Replacements are not owned and must stay alive while they are set.
 */
#include "printer/session/backend.h"

namespace printer {
namespace {

// One service: a test's replacement while there is one, else the platform's own.
template <typename Service, Service& (*System)()>
struct Replaceable {
  // Each set of template arguments has its own copy, so replacing one service leaves the others
  // alone.
  static inline Service* replacement = nullptr;
  static Service& Get() { return replacement != nullptr ? *replacement : System(); }
};

using SpoolerSlot = Replaceable<platform::Spooler, platform::SystemSpooler>;
using RegistrySlot = Replaceable<platform::Registry, platform::SystemRegistry>;
using UsbPrintSlot = Replaceable<platform::UsbPrintPlatform, platform::SystemUsbPrint>;
using DeviceContextSlot =
    Replaceable<platform::DeviceContextPlatform, platform::SystemDeviceContext>;

}  // namespace

platform::Spooler& Spooler() { return SpoolerSlot::Get(); }
platform::Registry& Registry() { return RegistrySlot::Get(); }
platform::UsbPrintPlatform& UsbPrint() { return UsbPrintSlot::Get(); }
platform::DeviceContextPlatform& DeviceContext() { return DeviceContextSlot::Get(); }

// Both slots are written: a null for either one brings back the platform's service there.
void UseBackend(platform::Spooler* spooler, platform::Registry* registry) {
  SpoolerSlot::replacement = spooler;
  RegistrySlot::replacement = registry;
}
void UseUsbPrint(platform::UsbPrintPlatform* usbPrint) { UsbPrintSlot::replacement = usbPrint; }
void UseDeviceContext(platform::DeviceContextPlatform* deviceContext) {
  DeviceContextSlot::replacement = deviceContext;
}

}  // namespace printer
