#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pcsc/atr.h"

namespace {

using pcsc::Bytes;

Bytes Hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(AtrFromAts, HistoricalBytesBehindTheInterfaceBytesAndTck) {
  // The station's CPU card: TA, TB and TC present, 14 historical bytes.
  EXPECT_EQ(pcsc::AtrFromAts(Hex("1378807002534D494300812026122300010100")),
            Hex("3B8E8001534D494300812026122300010100AD"));
  struct Case {
    const char* name;
    std::string ats;
    std::string beforeTck;  // the ATR without its last byte
  } cases[] = {
      {"TA only, a byte past TL", "0711803132333435", "3B84800131323334"},
      {"no interface bytes", "0402AABB", "3B828001AABB"},
      {"TL only", "01", "3B808001"},
      {"empty", "", "3B808001"},
      // TL says more than the reader sent: what was sent counts.
      {"cut short", "1078807002AA", "3B818001AA"},
      // Bytes past TL (a CRC) are not historical.
      {"bytes after TL", "0400AABBCCDD", "3B828001AABB"},
      // At most 15 fit T0's count.
      {"sixteen historical", "1200112233445566778899AABBCCDDEEFF00",
       "3B8F8001112233445566778899AABBCCDDEEFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes atr = pcsc::AtrFromAts(Hex(c.ats));
    Bytes expected = Hex(c.beforeTck);
    std::uint8_t tck = 0;
    for (std::size_t i = 1; i < expected.size(); ++i) tck ^= expected[i];
    expected.push_back(tck);
    EXPECT_EQ(atr, expected);
  }
}

TEST(AtrFromAts, StorageAtrIsWellFormed) {
  std::uint8_t tck = 0;
  for (std::size_t i = 1; i < pcsc::kClassic1kAtr.size(); ++i) tck ^= pcsc::kClassic1kAtr[i];
  EXPECT_EQ(tck, 0);  // TCK makes the XOR of T0 to TCK zero
}

TEST(PsamAtr, AsTheReaderGaveItCutToTheLongestAtr) {
  EXPECT_EQ(pcsc::PsamAtr(Hex("3B6C0002")), Hex("3B6C0002"));
  EXPECT_EQ(pcsc::PsamAtr(Bytes(40, 0x3B)).size(), pcsc::kMaxAtr);
}

}  // namespace
