// The ZELT build of TALV_Cardlib.dll loaded under Wine from its own folder: its imports by
// ordinal resolve against the stand-in beside it, and the functions it looks up by name
// are the stand-in's.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "StationCall.h"

namespace {

// The build's paths are those of the build machine; Wine shows its root as drive Z:. The
// folder of a full path is searched for the DLL's own imports.
HMODULE LoadFromItsFolder(const char* path) {
  std::string full = path;
  if (!full.empty() && full[0] == '/') full = "Z:" + full;
  for (char& c : full) {
    if (c == '/') c = '\\';
  }
  return LoadLibraryExA(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE Talv() {
  static const HMODULE module = LoadFromItsFolder(TALV_ZELT_DLL);
  return module;
}

template <typename F>
F Find(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

FARPROC ByOrdinal(HMODULE module, WORD ordinal) {
  return GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

using VoidFn = int(STATION_CALL*)(void);
using TextFn = int(STATION_CALL*)(char*);
using ReadBinFn = int(STATION_CALL*)(unsigned char, const char*, unsigned char*, int, int);
using ChangeFn = int(STATION_CALL*)(unsigned char*, unsigned char*, unsigned char*,
                                    unsigned char*, unsigned char, unsigned char, unsigned char);

TEST(ZeltDll, LoadsWithItsOrdinalImportsResolved) {
  ASSERT_NE(Talv(), nullptr) << "load error " << GetLastError();
  // Loading it brought the stand-in in from the same folder.
  const HMODULE vqm = GetModuleHandleA("ZELT_MF_VQM_M1.dll");
  ASSERT_NE(vqm, nullptr);
  char path[MAX_PATH] = {};
  GetModuleFileNameA(vqm, path, MAX_PATH);
  char own[MAX_PATH] = {};
  GetModuleFileNameA(Talv(), own, MAX_PATH);
  const std::string vqmPath = path, ownPath = own;
  EXPECT_EQ(vqmPath.substr(0, vqmPath.find_last_of("\\/")),
            ownPath.substr(0, ownPath.find_last_of("\\/")));
}

TEST(ZeltDll, StandInOrdinalsAndNames) {
  const HMODULE vqm = LoadFromItsFolder(VQM_DLL);
  ASSERT_NE(vqm, nullptr);
  for (WORD ordinal : std::array<WORD, 12>{100, 101, 105, 106, 700, 701, 712, 753, 754, 770, 772, 775}) {
    EXPECT_NE(ByOrdinal(vqm, ordinal), nullptr) << ordinal;
  }
  for (const char* name : {"VQM_bProbe", "VQM_iOpen", "iClose", "iScanCard", "iRead", "iWrite",
                           "iChangePwdEx"}) {
    EXPECT_NE(GetProcAddress(vqm, name), nullptr) << name;
  }
  EXPECT_EQ(ByOrdinal(vqm, 3), GetProcAddress(vqm, "iClose"));
  EXPECT_EQ(ByOrdinal(vqm, 8), GetProcAddress(vqm, "iChangePwdEx"));
  // The reader calls have no names.
  EXPECT_EQ(GetProcAddress(vqm, "VQM_PortOpen"), nullptr);
  FreeLibrary(vqm);
}

TEST(ZeltDll, GetVersion) {
  ASSERT_NE(Talv(), nullptr);
  std::array<char, 23> version{};
  ASSERT_EQ(Find<TextFn>(Talv(), "GetVersion")(version.data()), 0);
  EXPECT_STREQ(version.data(), "TALV Card Dll Ver 1.23");
}

TEST(ZeltDll, ByNameLookupsReachTheStandIn) {
  ASSERT_NE(Talv(), nullptr);
  // No reader under Wine: the probe finds none, but the library is loaded and answers.
  EXPECT_EQ(Find<VoidFn>(Talv(), "bProbe")(), 0);
  // The reader does not open (16 from the link): 10.
  EXPECT_EQ(Find<VoidFn>(Talv(), "iOpen")(), 10);
  // Each forwarded call comes back with the stand-in's own answer, not 114.
  EXPECT_EQ(Find<VoidFn>(Talv(), "iClose")(), 0);
  std::array<unsigned char, 6> key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<unsigned char, 4> out{};
  EXPECT_EQ(Find<ReadBinFn>(Talv(), "iReadBin")(2, reinterpret_cast<const char*>(key.data()),
                                                out.data(), 8, 8192),
            102);  // outside the card, refused by the bit-range transfer
  EXPECT_EQ(Find<ChangeFn>(Talv(), "iChangePwdEx")(key.data(), key.data(), key.data(), key.data(),
                                                   2, 0, 1),
            101);  // mode 1 is not a key change mode
}

}  // namespace
