// The Win32 USB printer devices: SetupAPI found at run time with all five entries, and a
// path that names no device does not open.
#include <gtest/gtest.h>

#include "platform/usbprint.h"

namespace {

TEST(UsbPrintWin32, ListsThroughTheSetupServiceLoadedAtRunTime) {
  std::vector<platform::UsbPrinterInterface> interfaces{{"stale", u"stale"}};
  EXPECT_TRUE(platform::SystemUsbPrint().ListInterfaces(interfaces));
  for (const auto& entry : interfaces) {
    EXPECT_FALSE(entry.path.empty());
    EXPECT_LT(entry.path.size(), 128u * 3);
  }
  EXPECT_TRUE(interfaces.empty() || interfaces.front().path != "stale");
}

TEST(UsbPrintWin32, MissingDeviceDoesNotOpen) {
  EXPECT_FALSE(platform::SystemUsbPrint().Open("\\\\?\\usb#vid_0000&pid_0000#none#"
                                               "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"));
  EXPECT_FALSE(platform::SystemUsbPrint().Open(""));
}

}  // namespace
