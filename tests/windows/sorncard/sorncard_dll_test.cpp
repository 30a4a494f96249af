// SORNCard.dll under Windows: its nineteen exports by plain name, called as __stdcall, and
// the paths that need no reader.
#include <gtest/gtest.h>

#include <string>

#include "loaded_dll.h"

namespace {

using windows_test::LoadedDll;

const char* const kSornCardExports[] = {
    "bProbe",         "iOpen",        "iClose",          "iBeep",
    "iDevice",        "iGetLastError", "iScanCard",      "iRead",
    "iWrite",         "iIOCtl",       "iChangePwd",      "iChangePwdEx",
    "iContrlLED",     "iCPU_SelectPSAM", "iSAM_ReadOther_Response", "iCPU_SendData",
    "iWriteY",        "iOpenY",       "iGetBinanrySting",
};

using NoArgumentFn = int(__stdcall*)();
using IntFn = int(__stdcall*)(int);
using ReadFn = int(__stdcall*)(const unsigned char*, unsigned char*, int, int);
using WriteFn = int(__stdcall*)(const unsigned char*, const unsigned char*, int, int, int);
using SixIntFn = int(__stdcall*)(int, int, int, int, int, int);
using BitTextFn = int(__stdcall*)(const unsigned char*, int, char*);

TEST(SornCardDll, ExportsItsNineteenFunctionsByPlainName) {
  LoadedDll dll("SORNCard.dll");
  ASSERT_TRUE(dll.Loaded()) << dll.Error();
  for (const char* name : kSornCardExports) EXPECT_NE(dll.Find(name), nullptr) << name;
  // iRead takes two pointers and two ints, 4 * 4 = 16 argument bytes in a 32-bit build, which
  // gives stdcall decoration its @16.
  EXPECT_EQ(dll.Find("iRead@16"), nullptr);  // no decorated twin
  EXPECT_EQ(dll.Find("_iRead@16"), nullptr);
}

TEST(SornCardDll, WithoutAReaderProbeFindsNothing) {
  LoadedDll dll("SORNCard.dll");
  ASSERT_TRUE(dll.Loaded()) << dll.Error();
  auto probe = dll.Get<NoArgumentFn>("bProbe");
  auto lastError = dll.Get<NoArgumentFn>("iGetLastError");
  auto beep = dll.Get<IntFn>("iBeep");
  auto read = dll.Get<ReadFn>("iRead");
  auto write = dll.Get<WriteFn>("iWrite");
  auto writeY = dll.Get<SixIntFn>("iWriteY");
  ASSERT_TRUE(probe && lastError && beep && read && write && writeY);

  EXPECT_EQ(probe(), 0);
  // Asked right after the probe, before another call could replace the code it left.
  EXPECT_EQ(lastError(), 16);  // the open with the second product id found nothing
  const unsigned char key[6] = {};
  unsigned char buffer[16] = {};
  // Several calls in a row: a wrong calling convention would have unbalanced the stack.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(beep(50), 92);
    // The last two arguments are the bit length and the bit offset: 8 bits at bit 128, the byte at
    // index 16 of the card.
    EXPECT_EQ(read(key, buffer, 8, 128), 92);
    EXPECT_EQ(write(key, buffer, 1, 8, 128), 92);
    EXPECT_EQ(writeY(1, 2, 3, 4, 5, 6), 92);
  }
}

TEST(SornCardDll, BitTextConverts) {
  LoadedDll dll("SORNCard.dll");
  ASSERT_TRUE(dll.Loaded()) << dll.Error();
  auto bitText = dll.Get<BitTextFn>("iGetBinanrySting");
  ASSERT_NE(bitText, nullptr);
  const unsigned char data[2] = {0xA5, 0x0F};
  // Twelve digits and the terminating null take 13 of the 16 characters.
  char text[16] = {};
  EXPECT_EQ(bitText(data, 12, text), 1);
  // Bits come out from the top of each byte: 0xA5 gives 10100101 and the upper half of 0x0F gives
  // 0000.
  EXPECT_EQ(std::string(text), "101001010000");
  // One bit over 8192 is refused with 0 and an emptied text. The refusal has to come before any
  // conversion, as 8193 bits would run far past both the 2-byte input and the 16-character output.
  EXPECT_EQ(bitText(data, 8193, text), 0);
  EXPECT_EQ(std::string(text), "");
}

}  // namespace
