// HID devices through the Linux hidraw driver: the entries of /sys/class/hidraw, each
// the device node of the same name under /dev.
#pragma once

#include <string>

#include "platform/hid.h"

namespace platform::posix {

class HidrawHid final : public HidPlatform {
 public:
  // The roots are parameters so tests can stand a plain folder tree in for both.
  explicit HidrawHid(std::string sysfsRoot = "/sys/class/hidraw", std::string devRoot = "/dev");

  // Entries named hidraw<N>, in the order of N. The index of an entry whose device node
  // is missing is a gap.
  std::unique_ptr<HidDeviceSet> PresentDevices() override;

  // Attributes come from the HIDIOCGRAWINFO ioctl; where it fails (no hidraw node), from
  // the HID_ID line of <sysfs>/<name>/device/uevent.
  std::shared_ptr<HidHandle> Open(const std::string& path, HidAccess access) override;

 private:
  std::string sysfs_;
  std::string dev_;
};

}  // namespace platform::posix
