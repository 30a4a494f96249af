// Corvex.dll under Windows: every export by its plain name, and the paths that need no
// reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "loaded_dll.h"

namespace readers_test {
namespace {

using windows_test::LoadedDll;

const char* const kCorvexExports[] = {
    "OpenUsb",       "CloseUsb",      "ReadStatus",      "Beeps",          "LED_Control",
    "M1_Config",     "TY_UpdateFW",   "M1_Request",      "M1_Anticoll",    "M1_Select",
    "M1_SearchCard", "M1_RestCard",   "M1_LoadKey",      "M1_AuthKey",     "M1_DirectAuthKey",
    "M1_ReadCard",   "M1_WriteCard",  "M1_initValue",    "M1_AddVal",      "M1_DecVal",
    "M1_ReadVal",    "M1_Halt",       "M1_ChangeCB",     "M1_WriteAccount", "M1_ReadSect",
    "M1_WriteSect",  "PSAM_RATS",     "PSAM_Select",     "PSAM_SendData",  "PSAM_ReadOther_Response",
    "RF_SC_RATS",    "RF_SC_SendData",
};

using OpenUsbFn = int(__stdcall*)(int);
using NoArgumentFn = int(__stdcall*)();
using IntFn = int(__stdcall*)(int);
using RecordFn = int(__stdcall*)(unsigned char*);
using UpdateFn = int(__stdcall*)(int, int, const unsigned char*);

TEST(CorvexDll, ExportsEveryFunctionByItsPlainName) {
  LoadedDll dll("Corvex.dll");
  ASSERT_TRUE(dll.Loaded());
  for (const char* name : kCorvexExports) EXPECT_NE(dll.Find(name), nullptr) << name;
  // The @4 is the __stdcall decoration for one four-byte argument.
  EXPECT_EQ(dll.Find("OpenUsb@4"), nullptr);  // no decorated twin
}

TEST(CorvexDll, WithoutAReaderNothingOpensAndCommandsAreRefused) {
  LoadedDll dll("Corvex.dll");
  ASSERT_TRUE(dll.Loaded());
  auto closeUsb = dll.Get<NoArgumentFn>("CloseUsb");
  auto m1Config = dll.Get<NoArgumentFn>("M1_Config");
  auto readStatus = dll.Get<RecordFn>("ReadStatus");
  auto beeps = dll.Get<IntFn>("Beeps");
  auto update = dll.Get<UpdateFn>("TY_UpdateFW");
  // The five pointers are called below without further tests, so a missing one has to end the test
  // here.
  ASSERT_TRUE(closeUsb && m1Config && readStatus && beeps && update);

  EXPECT_EQ(closeUsb(), -1);  // closed library: nothing to close
  // M1_Config gives 0 even with nothing open, unlike the commands below, which are refused with
  // 92.
  EXPECT_EQ(m1Config(), 0);
  std::array<unsigned char, 30> record;
  // The array has no initial values, so it is filled before the call; checking the 30 bytes
  // afterwards shows that a refused ReadStatus writes none of them.
  record.fill(0xEE);
  EXPECT_EQ(readStatus(record.data()), 92);
  EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](unsigned char b) { return b == 0xEE; }));
  EXPECT_EQ(beeps(50), 92);
  const unsigned char block[4] = {1, 2, 3, 4};
  EXPECT_EQ(update(0, 4, block), 92);

  // A failed open must leave the library as closed as before. The two lines after it repeat
  // earlier calls and expect the same 92 and -1.
  EXPECT_EQ(dll.Get<OpenUsbFn>("OpenUsb")(0), 16);
  EXPECT_EQ(beeps(50), 92);
  EXPECT_EQ(closeUsb(), -1);
}

}  // namespace
}  // namespace readers_test
