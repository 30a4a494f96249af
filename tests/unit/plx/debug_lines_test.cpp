// The reader traffic a technician sees with CARDSTATION_DEBUG set: every request and
// answer in hex, and never the key bytes a request carries. Linux only: the debug channel
// is standard error there, and this program sets the variable before anything reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plx_fixture.h"
#include "sorncard/plx/plx_operations.h"

namespace {

using namespace sorncard::plx;

const bool kDebugOn = [] { return setenv("CARDSTATION_DEBUG", "1", 1) == 0; }();

class PlxDebugLines : public plxtest::PlxFixture, public ::testing::Test {};

TEST_F(PlxDebugLines, TrafficIsShownButKeysAreNot) {
  ASSERT_TRUE(kDebugOn);
  const std::uint8_t serial[4] = {0x11, 0x22, 0x33, 0x44};
  const std::uint8_t key[6] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
  const std::uint8_t keys[48] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
  driver.answers = {plxtest::Bytes{0xD2, 0x00}, plxtest::Bytes{0x5A, 0x00},
                    plxtest::Bytes{0x87, 0x00}};
  testing::internal::CaptureStderr();
  EXPECT_EQ(piccauthkey1(link, serial, 1, 0, key), 0);
  EXPECT_EQ(pcdwritekeytoram(link, 0, 0, keys), 0);
  EXPECT_EQ(pcdwritekeytoe2(link, 0, 0, key), 0);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_NE(written.find("ch375 out (rest not shown) d2 11 22 33 44 01 00\n"), std::string::npos)
      << written;
  EXPECT_NE(written.find("ch375 in  d2 00\n"), std::string::npos) << written;
  EXPECT_NE(written.find("ch375 out (rest not shown) 5a 00 00\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("c1 c2"), std::string::npos) << written;
}

}  // namespace
