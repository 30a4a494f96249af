// Hex texts, padding, folding and the PSAM computation steps.
#include <gtest/gtest.h>

#include "cardlib/core/hex.h"
#include "cardlib/core/psam_steps.h"
#include "fake_reader.h"

namespace cardlib {
namespace {

using testing::FakeReader;

TEST(Hex, BothCasesInUpperCaseOut) {
  EXPECT_EQ(HexToBytes("0a"), Bytes{0x0A});
  EXPECT_EQ(HexToBytes("0A"), Bytes{0x0A});
  EXPECT_EQ(HexToBytes("00C00000"), (Bytes{0x00, 0xC0, 0x00, 0x00}));
  EXPECT_EQ(HexToBytes("fF7"), (Bytes{0xFF, 0x70}));  // an odd last digit is a high nibble
  const std::uint8_t bytes[] = {0x05, 0xAB};
  EXPECT_EQ(BytesToHex(bytes, 2), "05AB");
  EXPECT_EQ(BytesToHex(bytes, 0), "");
  std::string header = "04DC000400";
  // The position counts characters, not bytes: 4 is the third byte of the header. Of 1FE only FE
  // is written, over the two digits there.
  PutHexByte(0x1FE, header, 4);  // low byte only
  EXPECT_EQ(header, "04DCFE0400");
  std::uint8_t be[2];
  PutBe16(0x0110, be);
  EXPECT_EQ(BytesToHex(be, 2), "0110");
}

// Padding is one 80 byte and then zeros up to a multiple of 16. A text that is already full gets a
// whole extra block, so 16 bytes become 32, and 33 become 48.
TEST(PadTo16, AddsOneToSixteenBytes) {
  struct Case {
    std::size_t bytes;
    std::size_t added;
  };
  for (const Case c : {Case{15, 1}, Case{16, 16}, Case{0, 16}, Case{1, 15}, Case{33, 15}}) {
    std::string text(2 * c.bytes, '1');
    PadTo16(text);
    ASSERT_EQ(text.size(), 2 * (c.bytes + c.added)) << c.bytes;
    EXPECT_EQ(text.substr(2 * c.bytes, 2), "80");
    // With 15 bytes the marker is the only byte added; the search then starts at the end of the
    // text and finds nothing, as it should.
    EXPECT_EQ(text.find_first_not_of('0', 2 * c.bytes + 2), std::string::npos);
  }
}

TEST(FoldHalves, XorsTheTwoHalves) {
  // Byte 1 is combined with byte 9 and so on: 01 ^ F0 = F1, up to 08 ^ F0 = F8. Sixteen bytes
  // become eight.
  EXPECT_EQ(FoldHalves("0102030405060708F0F0F0F0F0F0F0F0"), "F1F2F3F4F5F6F7F8");
}

TEST(PsamEncipher, LengthBytePaddingAndGetResponse) {
  FakeReader reader;
  std::string cipher;
  ASSERT_TRUE(PsamEncipher(reader, std::string(48, 'C'), cipher));  // 24 bytes
  const auto sent = reader.Sent();
  ASSERT_EQ(sent.size(), 2u);
  // The length byte 18 stands for the 24 data bytes. With it, the 80 marker and six zero bytes the
  // block is 1 + 24 + 1 + 6 = 32 bytes, hence Lc 20.
  EXPECT_EQ(sent[0], "psam 80FA000020" "18" + std::string(48, 'C') + "80" + std::string(12, '0'));
  EXPECT_EQ(sent[1], "psam 00C0000020");
  EXPECT_EQ(cipher.size(), 64u);
}

TEST(PsamEncipher, RefusesAnswersThatBreakTheCommand) {
  struct Case {
    const char* name;
    std::string computeAnswer;
    std::string fetchAnswer;
  };
  const std::string block16(32, 'A');
  // Two data bytes are padded to one block of 16, so a cipher of 8 bytes is too short even when
  // its status words are good. An empty fetchAnswer leaves GET RESPONSE unscripted.
  for (const Case& c : {Case{"not 61xx", "9000", ""}, Case{"GET RESPONSE refused", "6110", "6A82"},
                        Case{"cipher shorter than the block", "6108", "0102030405060708" "9000"}}) {
    FakeReader reader;
    reader.scripted["psam 80FA"] = {c.computeAnswer};
    if (!c.fetchAnswer.empty()) reader.scripted["psam 00C0"] = {c.fetchAnswer};
    std::string cipher = "unchanged";
    EXPECT_FALSE(PsamEncipher(reader, "0102", cipher)) << c.name;
    // The output is written only on success.
    EXPECT_EQ(cipher, "unchanged") << c.name;
  }
}

TEST(PsamAuthCipher, RequiresExactly6110) {
  FakeReader reader;
  std::string cryptogram;
  ASSERT_TRUE(PsamAuthCipher(reader, std::string(32, '0'), cryptogram));
  EXPECT_EQ(reader.Sent().back(), "psam 00C0000010");
  // The 16 cipher bytes are folded to eight, which is 16 hex digits.
  EXPECT_EQ(cryptogram.size(), 16u);

  FakeReader other;
  other.scripted["psam 80FA000010"] = {"6120"};
  EXPECT_FALSE(PsamAuthCipher(other, std::string(32, '0'), cryptogram));
  EXPECT_EQ(other.Sent().size(), 1u);  // nothing fetched
}

TEST(PsamMac, ZeroIvAndFourByteMac) {
  FakeReader reader;
  std::string mac;
  ASSERT_TRUE(PsamMac(reader, "84D2030404", mac));
  // Lc 20 covers 16 zero bytes, the five bytes of the command, the 80 marker and ten zero bytes.
  EXPECT_EQ(reader.Sent()[0],
            "psam 80FA050020" + std::string(32, '0') + "84D2030404" "80" + std::string(20, '0'));
  EXPECT_EQ(mac.size(), 8u);

  FakeReader longMac;
  // A MAC must be announced as exactly four bytes; eight are refused and not cut down.
  longMac.scripted["psam 80FA0500"] = {"6108"};
  EXPECT_FALSE(PsamMac(longMac, "84D2030404", mac));
}

}  // namespace
}  // namespace cardlib
