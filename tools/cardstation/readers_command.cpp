// readers: the station's readers among the HID devices, with their paths.
#include <cstdint>
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"
#include "platform/ch375.h"
#include "platform/hid.h"

namespace cardstation {

namespace {

constexpr const char* kUsage =
    "usage: cardstation readers\n"
    "Lists the readers among the HID devices (vendor 1234, product 5678 or 5689) and the\n"
    "CH375 readers, with their device paths: hidraw nodes and driver interfaces, or the\n"
    "simulator's bus entries when CARDSTATION_VBUS is set. Exit 4 when none is found.\n";

constexpr std::uint16_t kVendor = 0x1234;
constexpr std::uint16_t kProducts[] = {0x5678, 0x5689};
// As many interfaces as the libraries look through when they open a reader.
constexpr unsigned kInterfaceIndexes = 128;

}  // namespace

// Both searches, HID first and then CH375, add to found, which alone decides the exit code.
int RunReaders(const Words& words) {
  if (WantsHelp(words)) return ShowUsage(kUsage);
  if (!words.empty()) return UsageError("readers takes no arguments", kUsage);
  auto& hid = platform::SystemHid();
  const auto devices = hid.PresentDevices();
  int found = 0;
  int unopened = 0;
  // A null device list skips this loop, yet the CH375 search below still runs. An index without a
  // path is passed over rather than taken as the end, so all 128 are tried.
  for (unsigned index = 0; devices && index < kInterfaceIndexes; ++index) {
    std::string path;
    if (!devices->PathAt(index, path)) continue;
    const auto handle = hid.Open(path, platform::HidAccess::Read);
    std::uint16_t vendor = 0, product = 0;
    // Vendor and product are read through an open handle, so a device that won't open is counted
    // whatever it is, reader or not.
    if (!handle) {
      ++unopened;
      continue;
    }
    // The order matters: vendor is compared only once GetAttributes has succeeded.
    if (!handle->GetAttributes(vendor, product) || vendor != kVendor) continue;
    for (const std::uint16_t known : kProducts) {
      if (product != known) continue;
      std::printf("reader %04x:%04x  %s\n", vendor, product, path.c_str());
      ++found;
    }
  }
  // The CH375 readers: every interface of the reader driver's class, in order.
  auto& ch375 = platform::SystemCh375();
  std::string path;
  // Unlike the HID loop, this one stops at the first index without a path.
  for (unsigned index = 0; index < kInterfaceIndexes && ch375.InterfacePath(index, path); ++index) {
    std::printf("reader CH375      %s\n", path.c_str());
    ++found;
  }
  // This notice goes to standard error and leaves the result alone: with one reader listed and two
  // devices unopened, the command still returns kExitOk.
  if (unopened > 0) {
    std::fprintf(stderr,
                 "cardstation: %d HID device%s could not be opened (no access: install the "
                 "udev rule, see docs/sdk.md)\n",
                 unopened, unopened == 1 ? "" : "s");
  }
  if (found == 0) {
    std::fprintf(stderr, "cardstation: no reader found\n");
    return kExitNoReader;
  }
  std::printf("%d reader%s\n", found, found == 1 ? "" : "s");
  return kExitOk;
}

}  // namespace cardstation
