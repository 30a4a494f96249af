// A card logic over the fake reader, with a CPU card identified (both factors set) and
// the log cleared.
#pragma once

#include <gtest/gtest.h>

#include "cardlib/core/card_lib.h"
#include "cardlib/core/hex.h"
#include "fake_reader.h"

namespace cardlib::testing {

inline constexpr char kAtsFactor[] = "9091929394959697";
inline constexpr char kCardNoFactor[] = "3938373635343030";

struct IdentifiedCard : ::testing::Test {
  void SetUp() override {
    reader.ats = HexToBytes(std::string("107880700200000000") + kAtsFactor);
    std::uint8_t type = 0;
    char text[kCardTextSize];
    ASSERT_EQ(lib.CardSet(0, &type, text), 0);
    reader.log.clear();
  }
  FakeReader reader;
  CardLib lib{reader};
};

}  // namespace cardlib::testing
