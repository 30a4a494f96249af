// TALV_Cardlib.dll loaded by name: "with" beside SORNCard.dll, whose functions the
// forwarding exports reach (no reader: SORNCard's own 92); "without" in a folder that has
// no SORNCard.dll, where bProbe gives 0 and the forwarding exports 114. In both, no reader
// answers, so iOpen gives 10.
#include <cstdio>
#include <cstring>
#include <string>

#include "TALV_Cardlib.h"
#include "loaded_dll.h"

namespace {

int failures = 0;

// Prints passing checks too, so the output shows how far a run got.
void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is not compared when there is no argument. Any word
  // other than the two accepted ones ends in the usage message.
  const bool with = argc == 2 && std::strcmp(argv[1], "with") == 0;
  if (argc != 2 || (!with && std::strcmp(argv[1], "without") != 0)) {
    std::printf("usage: cardlib_dll_test with|without\n");
    return 2;
  }
  // Lives until main returns, which keeps the function pointers taken from it valid for the calls
  // below.
  windows_test::LoadedDll dll("TALV_Cardlib.dll");
  if (!dll.Loaded()) {
    std::printf("FAILED: %s\n", dll.Error().c_str());
    return 1;
  }
  auto* probe = dll.Get<decltype(&bProbe)>("bProbe");
  auto* open = dll.Get<decltype(&iOpen)>("iOpen");
  auto* readBin = dll.Get<decltype(&iReadBin)>("iReadBin");
  auto* changePwd = dll.Get<decltype(&iChangePwdEx)>("iChangePwdEx");
  auto* version = dll.Get<decltype(&GetVersion)>("GetVersion");
  auto* devAuth = dll.Get<decltype(&iGetDevAuthGene)>("iGetDevAuthGene");
  // The pointers are called below without further tests, so one missing export ends the run here.
  if (!probe || !open || !readBin || !changePwd || !version || !devAuth) {
    std::printf("FAILED: an export is missing\n");
    return 1;
  }
  Check(probe() == 0, "bProbe without a reader gives 0");
  unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, data[16] = {};
  // Both calls are the same in the two runs, and just the expected results depend on the argument.
  // The key goes in as six raw bytes with no terminator.
  const int read = readBin(2, reinterpret_cast<const char*>(key), data, 128, 1024);
  const int change = changePwd(key, data, key, key, 2, 1, 0);
  if (with) {
    Check(read == 92, "iReadBin mode 2 reaches SORNCard's iRead (no reader: 92)");
    Check(change == 92, "iChangePwdEx reaches SORNCard's (92)");
  } else {
    Check(read == TALV_NO_CARD_DATA_LIBRARY, "iReadBin mode 2 without SORNCard.dll gives 114");
    Check(change == TALV_NO_CARD_DATA_LIBRARY, "iChangePwdEx without SORNCard.dll gives 114");
  }
  Check(open() == TALV_OPEN_FAILED, "iOpen with no reader gives 10");
  char text[32] = {};
  Check(version(text) == 0 && std::strcmp(text, "TALV Card Dll Ver 0.92") == 0, "GetVersion");
  // The same buffer is used again on purpose or not, but it sharpens the check: PASS without a
  // terminator of its own would run on into the rest of the version text and fail the comparison.
  Check(devAuth(text) == 0 && std::strcmp(text, "PASS") == 0, "iGetDevAuthGene");
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
  return failures == 0 ? 0 : 1;
}
