// Its own program: the bus folder is read once per process, so this test sets it before
// anything asks for it.
#include "platform/hid.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "posix_fixtures.h"

namespace {

TEST(SystemHidOnLinux, UsesTheBusNamedByTheEnvironment) {
  testing_posix::TempDir bus;
  std::filesystem::create_directory(bus / "hid");
  testing_posix::SeqpacketDevice reader(bus / "hid/1234_5678");
  ASSERT_TRUE(reader.ok());
  ASSERT_EQ(setenv("CARDSTATION_VBUS", bus.path().c_str(), 1), 0);

  platform::HidPlatform& hid = platform::SystemHid();
  EXPECT_EQ(&hid, &platform::SystemHid());
  std::string path;
  ASSERT_TRUE(hid.PresentDevices()->PathAt(0, path));
  EXPECT_EQ(path, bus / "hid/1234_5678");
  auto handle = hid.Open(path, platform::HidAccess::Write);
  ASSERT_NE(handle, nullptr);
  std::uint16_t vendor = 0, product = 0;
  ASSERT_TRUE(handle->GetAttributes(vendor, product));
  EXPECT_EQ(vendor, 0x1234);
  EXPECT_EQ(product, 0x5678);
}

}  // namespace
