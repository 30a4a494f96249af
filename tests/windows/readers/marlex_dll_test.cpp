// Marlex.dll under Windows: its thirteen exports by plain name, and no session without a
// reader.
#include <gtest/gtest.h>

#include "loaded_dll.h"

namespace readers_test {
namespace {

using windows_test::LoadedDll;

const char* const kMarlexExports[] = {
    "OpenUsb",     "CloseUsb",      "Beeps",     "LED_Control",        "M1_SearchCard",
    "RF_SC_RATS",  "RF_SC_SendData", "PSAM_Select", "PSAM_SendData",   "PSAM_RATS",
    "getFirmwareVersion", "RF_Poweroff", "PSAM_Poweroff",
};

using OpenUsbFn = void*(__stdcall*)();
using CloseUsbFn = int(__stdcall*)(void*);
using BeepsFn = int(__stdcall*)(void*, int);

TEST(MarlexDll, ExportsItsThirteenFunctionsByPlainName) {
  LoadedDll dll("Marlex.dll");
  ASSERT_TRUE(dll.Loaded());
  // EXPECT rather than ASSERT lets the loop go on, so one run names each missing export.
  for (const char* name : kMarlexExports) EXPECT_NE(dll.Find(name), nullptr) << name;
  // Two plain names outside the list and one decorated name must stay unresolved; the @8 of
  // stdcall decoration counts argument bytes, here a 4-byte pointer and a 4-byte int in a 32-bit
  // build.
  EXPECT_EQ(dll.Find("ReadStatus"), nullptr);
  EXPECT_EQ(dll.Find("M1_Config"), nullptr);
  EXPECT_EQ(dll.Find("Beeps@8"), nullptr);
}

TEST(MarlexDll, WithoutAReaderThereIsNoSession) {
  LoadedDll dll("Marlex.dll");
  ASSERT_TRUE(dll.Loaded());
  auto openUsb = dll.Get<OpenUsbFn>("OpenUsb");
  auto closeUsb = dll.Get<CloseUsbFn>("CloseUsb");
  auto beeps = dll.Get<BeepsFn>("Beeps");
  // A missing export would be a null function pointer, so the test stops here before calling one.
  ASSERT_TRUE(openUsb && closeUsb && beeps);
  EXPECT_EQ(openUsb(), nullptr);
  EXPECT_EQ(closeUsb(nullptr), 0);
  EXPECT_EQ(beeps(nullptr, 50), 92);
}

}  // namespace
}  // namespace readers_test
