// The card-data library's lines on the debug output, byte for byte: the missing-reader
// line of a write, and the trailer test routine's six results, which go there instead of
// message boxes. Linux only: the debug channel is standard error there once
// CARDSTATION_DEBUG is set, which this program does before anything reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fake_reader.h"
#include "platform/message_box.h"
#include "sorncard/card_api.h"
#include "sorncard/hid_reader_device.h"
#include "sorncard/plx/ch375_reader_device.h"

namespace {

const bool kDebugOn = [] { return setenv("CARDSTATION_DEBUG", "1", 1) == 0; }();

void ToPlatform(const std::string& text) { platform::ShowMessageBox(text); }

struct DebugLines : ::testing::Test {
  sorncard::CardState state;
  sorncard_test::FakeReader reader;
  sorncard::HidReaderDevice hid{state, reader, ToPlatform};
  sorncard::Ch375ReaderDevice ch375{state};
  sorncard::CardApi api{state, hid, ch375, reader};
};

TEST_F(DebugLines, WriteWithoutAReaderSaysSoInGbk) {
  ASSERT_TRUE(kDebugOn);
  const std::uint8_t key[6] = {}, data[16] = {};
  testing::internal::CaptureStderr();
  EXPECT_EQ(api.iWrite(key, data, 1, 8, 128), 92);
  EXPECT_EQ(api.iRead(key, nullptr, 8, 128), 92);  // only the write reports it
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xCE\xB4\xC1\xAC\xB6\xC1\xBF\xA8\xC6\xF7");
}

TEST_F(DebugLines, TrailerTestResultsGoToTheDebugOutput) {
  ASSERT_TRUE(kDebugOn);
  ASSERT_EQ(api.bProbe(), 1);
  reader.failCommand = 0x09;  // every authentication refused with 0x8C
  reader.failWith = 0x8C;
  testing::internal::CaptureStderr();
  EXPECT_EQ(api.iOpenY(), 0);
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += "iOpenY err:8c\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

}  // namespace
