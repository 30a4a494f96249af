// The library's traffic lines: every APDU and answer for a technician, and never the PSAM
// PIN. Linux only: the debug channel is standard error there once CARDSTATION_DEBUG is set,
// which this program does before anything reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cardlib/core/card_lib.h"
#include "fake_reader.h"

namespace cardlib {
namespace {

const bool kDebugOn = [] { return setenv("CARDSTATION_DEBUG", "1", 1) == 0; }();

TEST(DebugLines, ApdusShownAndThePinNever) {
  ASSERT_TRUE(kDebugOn);
  testing::FakeReader reader;
  CardLib lib{reader};
  std::uint8_t type = 0;
  char text[kCardTextSize];
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(lib.CardSet(1, &type, text), 0);
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written,
            "cardlib psam > 00 a4 00 00 02 df 01\n"
            "cardlib psam < 90 00\n"
            "cardlib psam > 00 20 00 00 02 ** **\n"
            "cardlib psam < 90 00\n");
  EXPECT_EQ(written.find("90 71"), std::string::npos);
}

}  // namespace
}  // namespace cardlib
