// Loads Corvex.dll by the path given and checks its twenty-five card exports: present by
// their plain names, and with no reader open every request ends at the link (92) without
// touching the caller's outputs, while a refusal of the library's own comes before it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Corvex.h"

namespace {

int failures = 0;

// Counts a failure and goes on, so one run reports every check that fails; the count decides the
// exit code at the end.
void Check(bool ok, const char* what) {
  if (!ok) {
    ++failures;
    std::printf("FAILED: %s\n", what);
  }
}

const char* const kCardExports[] = {
    "M1_Request", "M1_Anticoll", "M1_Select", "M1_SearchCard", "M1_RestCard",
    "M1_LoadKey", "M1_AuthKey", "M1_DirectAuthKey", "M1_ReadCard", "M1_WriteCard",
    "M1_initValue", "M1_AddVal", "M1_DecVal", "M1_ReadVal", "M1_Halt",
    "M1_ChangeCB", "M1_WriteAccount", "M1_ReadSect", "M1_WriteSect",
    "PSAM_RATS", "PSAM_Select", "PSAM_SendData", "PSAM_ReadOther_Response",
    "RF_SC_RATS", "RF_SC_SendData",
};

// Takes a function type, as decltype of a declared export gives it, so the pointer carries the
// declared arguments and calling convention. A name that is not exported gives null.
template <typename Function>
Function* Find(HMODULE library, const char* name) {
  void* address = reinterpret_cast<void*>(GetProcAddress(library, name));
  return reinterpret_cast<Function*>(address);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("usage: cardcommands_dll_test <path of Corvex.dll>\n");
    // 2 means wrong usage; 1 means that the library did not load or a check failed.
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::printf("FAILED: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }

  int found = 0;
  for (const char* name : kCardExports) {
    const bool present = GetProcAddress(library, name) != nullptr;
    found += present ? 1 : 0;
    Check(present, (std::string("export ") + name).c_str());
  }
  // The loop passes for whatever names the table holds. The count also catches a name dropped from
  // the table or added to it.
  Check(found == 25, "twenty-five card exports");

  auto* request = Find<decltype(M1_Request)>(library, "M1_Request");
  auto* anticoll = Find<decltype(M1_Anticoll)>(library, "M1_Anticoll");
  auto* readSect = Find<decltype(M1_ReadSect)>(library, "M1_ReadSect");
  auto* writeAccount = Find<decltype(M1_WriteAccount)>(library, "M1_WriteAccount");
  auto* psamSend = Find<decltype(PSAM_SendData)>(library, "PSAM_SendData");
  auto* rfRats = Find<decltype(RF_SC_RATS)>(library, "RF_SC_RATS");
  // Skipping this block hides nothing: the six names are in the table above, so a null pointer
  // here has already been counted as a failure.
  if (request && anticoll && readSect && writeAccount && psamSend && rfRats) {
    unsigned char byte = 0x5A;
    Check(request(0, &byte) == 92, "M1_Request without a reader returns 92");
    Check(byte == 0x5A, "M1_Request leaves its output untouched");

    unsigned int serial = 0x5A5A5A5Au;
    Check(anticoll(0, &serial) == 92 && serial == 0x5A5A5A5Au, "M1_Anticoll: 92, untouched");

    // The marker is checked in the first and the last of the 56 bytes, which catches a write at
    // either end of the sector.
    unsigned char sector[56];
    std::memset(sector, 0x5A, sizeof sector);
    Check(readSect(1, sector) == 92 && sector[0] == 0x5A && sector[55] == 0x5A,
          "M1_ReadSect: 92, untouched");

    const unsigned char bytes[17] = {};
    Check(writeAccount(0, 9, bytes, "", "", "", 8, bytes) == 67,
          "M1_WriteAccount refuses a record longer than one frame");

    const unsigned char apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x08};
    // Starts as a marker because this call does change it: the length must come back as 0 although
    // the request fails. RF_SC_RATS below differs and leaves its length at 0xEE.
    unsigned char answerLength = 0xEE;
    unsigned char answer[256];
    std::memset(answer, 0xEE, sizeof answer);
    Check(psamSend(5, apdu, &answerLength, answer) == 92, "PSAM_SendData returns 92");
    Check(answerLength == 0 && answer[0] == 0xEE, "PSAM_SendData: answer length 0");

    unsigned char ratsLength = 0xEE;
    Check(rfRats(&ratsLength, answer) == 92 && ratsLength == 0xEE, "RF_SC_RATS: 92, untouched");
  }

  // The function pointers found above point into the library, so the last call through them has to
  // come before this.
  FreeLibrary(library);
  std::printf("cardcommands: %d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
