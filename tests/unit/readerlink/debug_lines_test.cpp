// The technicians' lines for card notifications, byte for byte. Linux only: the debug
// channel is standard error there once CARDSTATION_DEBUG is set, which this program does
// before anything reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "link_fixture.h"

namespace readerlink_test {
namespace {

const bool kDebugOn = [] { return setenv("CARDSTATION_DEBUG", "1", 1) == 0; }();

TEST_F(LinkTest, CardNotificationsWriteTheirGbkLines) {
  ASSERT_TRUE(kDebugOn);
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(hid.WaitForReaders(1));
  testing::internal::CaptureStderr();
  hid.Deliver(reader, fakehid::Raw({0, 0xC7}));
  ASSERT_TRUE(hid.WaitForReaders(1));
  hid.Deliver(reader, fakehid::Raw({0, 0xC8}));
  ASSERT_TRUE(hid.WaitForReaders(1));
  // The traffic dumps of the two reports are interleaved; keep only the notification text.
  const std::string written = std::regex_replace(testing::internal::GetCapturedStderr(),
                                                 std::regex("hid (in|out) [ 0-9a-f]*\n"), "");
  readerlink::CloseReader(engine, receiver);
  // "收到插卡命令" and "收到拔卡命令" in GBK.
  const std::string inserted = "\xCA\xD5\xB5\xBD\xB2\xE5\xBF\xA8\xC3\xFC\xC1\xEE";
  const std::string removed = "\xCA\xD5\xB5\xBD\xB0\xCE\xBF\xA8\xC3\xFC\xC1\xEE";
  // Each is a line of its own, so the two do not run together on standard error.
  EXPECT_EQ(written, inserted + "\n" + removed + "\n");
}

}  // namespace
}  // namespace readerlink_test
