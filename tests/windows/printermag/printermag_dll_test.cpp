// KRTPrinter.dll as an application loads it: the magnetic stripe, status and query
// exports by their plain names, and the paths that need no printer.
#include <gtest/gtest.h>

#include <windows.h>

#include "loaded_dll.h"

#include <string>

namespace {

using windows_test::LoadedDll;

const char* const kExports[] = {
    "KRTPRNSetEncodingDir",         "KRTPRNSetTrkDensity",          "KRTPRNResetMagEncoder",
    "KRTPRNSetEncoderCoercivity",   "KRTPRNSetMagEncodingStd",      "KRTPRNReadMag",
    "KRTPRNReadMagByTrk",           "KRTPRNWriteMag",               "KRTPRNWriteMagByTrk",
    "KRTPRNWriteMagPassThru",       "KRTPRNGetPrinterStatus",       "KRTPRNGetPrinterOptions",
    "KRTPRNGetPrinterSerialNumber", "KRTPRNGetPrinterSerialNumb",   "KRTPRNGetPrintHeadSerialNumber",
    "KRTPRNGetPrintHeadSerialNumb", "KRTPRNGetOpParam",             "KRTPRNGetPrintCount",
    "KRTPRNGetChecksum",            "KRTPRNSetCleaningParam",       "KRTPRNGetCleaningParam",
    "KRTPRNChkDueForCleaning",      "KRTPRNGetSDKVer",              "KRTPRNGetSDKVsn",
};

using VersionFn = int(__stdcall*)(int*, int*, int*);
using StatusFn = int(__stdcall*)(int*);
using PassThruFn = int(__stdcall*)(void*, int, int, const char*, const char*, const char*, int*);

TEST(PrinterMagDll, ExportsEveryFunctionByItsPlainName) {
  LoadedDll dll("KRTPrinter.dll");
  ASSERT_TRUE(dll.Loaded());
  for (const char* name : kExports) EXPECT_NE(dll.Find(name), nullptr) << name;
  // A 32-bit __stdcall name is decorated with the size of its arguments: three pointers make @12,
  // and seven four-byte arguments make @28. These forms must not be exported.
  EXPECT_EQ(dll.Find("KRTPRNGetSDKVer@12"), nullptr);
  EXPECT_EQ(dll.Find("KRTPRNWriteMag@28"), nullptr);
}

TEST(PrinterMagDll, VersionAndStatusWithoutAnyQueue) {
  LoadedDll dll("KRTPrinter.dll");
  ASSERT_TRUE(dll.Loaded());
  // The two names must report the same version, 2.6.2. The return value is not checked.
  for (const char* name : {"KRTPRNGetSDKVer", "KRTPRNGetSDKVsn"}) {
    auto version = dll.Get<VersionFn>(name);
    ASSERT_TRUE(version);
    int major = 0, minor = 0, third = 0;
    version(&major, &minor, &third);
    EXPECT_EQ(major, 2) << name;
    EXPECT_EQ(minor, 6) << name;
    EXPECT_EQ(third, 2) << name;
  }
  auto status = dll.Get<StatusFn>("KRTPRNGetPrinterStatus");
  ASSERT_TRUE(status);
  // Starting from -1 shows that the call stores the 0 itself.
  int value = -1;
  EXPECT_EQ(status(&value), 0);  // no KRTGetHandle in this process: no queue, no device
  EXPECT_EQ(value, 0);
}

TEST(PrinterMagDll, PassThroughDrawsOnAGdiDeviceContext) {
  LoadedDll dll("KRTPrinter.dll");
  ASSERT_TRUE(dll.Loaded());
  auto passThru = dll.Get<PassThruFn>("KRTPRNWriteMagPassThru");
  ASSERT_TRUE(passThru);
  // A memory device context made from null matches the screen, so drawing needs no printer.
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  int result = -1;
  // A return of 1 comes with result 0. A return of 0 comes with a code: 40 for the text in the
  // next call, 63 for a null device context at the end.
  EXPECT_EQ(passThru(dc, 0, 4, nullptr, nullptr, "12345", &result), 1);
  EXPECT_EQ(result, 0);
  // The result still holds 0 from the call before, so the 40 must have been written by this one.
  EXPECT_EQ(passThru(dc, 0, 1, "abc", nullptr, nullptr, &result), 0);
  EXPECT_EQ(result, 40);
  DeleteDC(dc);
  // Passes the same arguments as the successful call apart from the context, so the 63 can come
  // from nothing else.
  EXPECT_EQ(passThru(nullptr, 0, 4, nullptr, nullptr, "12345", &result), 0);
  EXPECT_EQ(result, 63);
}

}  // namespace
