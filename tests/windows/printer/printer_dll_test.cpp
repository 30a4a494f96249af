// KRTPrinter.dll: every listed name exported plainly, and the paths that need no printer.
#include <gtest/gtest.h>

#include <string>

#include "KRTPrinter.h"
#include "platform/library.h"

namespace {

// The include is pasted in as the initializer, so it has to consist of string literals separated
// by commas.
const char* const kExportNames[] = {
#include "printer_export_names.inc"
};

// Uses EXPECT because ASSERT needs a function returning void. On failure it returns null, so
// callers must assert the pointer before using it.
std::unique_ptr<platform::LoadedLibrary> Load() {
  std::string error;
  auto library = platform::LoadLibraryByName("KRTPrinter.dll", error);
  EXPECT_TRUE(library) << error;
  return library;
}

TEST(PrinterDll, EveryNameIsExportedPlainly) {
  auto library = Load();
  ASSERT_TRUE(library);
  // An empty or cut-down list would let the loop pass with little or nothing checked.
  ASSERT_GT(std::size(kExportNames), 50u);
  for (const char* name : kExportNames) {
    EXPECT_NE(library->Find(name), nullptr) << name;
  }
}

TEST(PrinterDll, NoSuchQueueGives61) {
  auto library = Load();
  ASSERT_TRUE(library);
  auto getHandle = reinterpret_cast<decltype(&::KRTGetHandle)>(library->Find("KRTGetHandle"));
  ASSERT_NE(getHandle, nullptr);
  void* handle = nullptr;
  int type = -7;
  int result = -7;
  EXPECT_EQ(getHandle(&handle, "No Such Card Printer Queue", &type, &result), 0);
  EXPECT_EQ(result, 61);
  EXPECT_EQ(type, -7);
  EXPECT_EQ(handle, nullptr);
  result = -7;
  // With no queue name the call still returns 0 but writes no result, unlike the unknown name
  // above, which gives 61.
  EXPECT_EQ(getHandle(&handle, nullptr, &type, &result), 0);
  EXPECT_EQ(result, -7);
}

TEST(PrinterDll, CloseWithoutHandleGives65) {
  auto library = Load();
  ASSERT_TRUE(library);
  auto closeHandle = reinterpret_cast<decltype(&::KRTCloseHandle)>(library->Find("KRTCloseHandle"));
  ASSERT_NE(closeHandle, nullptr);
  int result = -7;
  EXPECT_EQ(closeHandle(nullptr, &result), 0);
  EXPECT_EQ(result, 65);
  // The result pointer may be null; the return value is then the one sign of failure.
  EXPECT_EQ(closeHandle(nullptr, nullptr), 0);
}

}  // namespace
