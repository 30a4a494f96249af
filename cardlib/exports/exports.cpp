// The twenty exports: each one call into the card logic of this build's back end. Nothing
// thrown leaves an export; a failure inside the library (memory) gives 4.
#include <cstring>

#include "TALV_Cardlib.h"
#include "cardlib/build_backend.h"
#include "cardlib/core/auth_values.h"
#include "cardlib/core/card_lib.h"
#include "cardlib/core/result_codes.h"
#include "platform/call_turn.h"

namespace {

// The process-wide state: built on first use and never torn down, so the card-data
// library it loaded stays loaded until the process ends.
cardlib::CardLib& Lib() {
  // The back end is obtained once, when the first guarded call gets here; if construction throws,
  // the static stays unset and the next call tries again.
  static cardlib::CardLib* const lib = new cardlib::CardLib(cardlib::BuildBackEnd());
  return *lib;
}

// The exports, one call at a time. Never destroyed: a thread of the host may still be in
// a call at exit.
platform::CallQueue& Calls() {
  static platform::CallQueue* const calls = new platform::CallQueue;
  return *calls;
}

// Runs an operation on the shared CardLib and returns its result. The operation has finished by
// the time this returns, which is why the exports can capture their parameters by reference. Being
// noexcept, it needs everything that may throw inside the try, including the first construction of
// the queue and of the CardLib.
template <typename Operation>
int Guarded(Operation&& operation) noexcept {
  try {
    // Taken before Lib() is reached and held until the operation has returned, so both the
    // building of the CardLib and its use happen within one turn.
    const platform::CallTurn turn(Calls());
    return operation(Lib());
  } catch (...) {
    return cardlib::code::kExchangeFailed;
  }
}

// Writes sizeof kDevAuthAnswer bytes, and out must have room for them as no size is passed in. It
// uses neither Lib() nor the queue, so it runs without Guarded.
int WriteDevAuthAnswer(char* out) {
  if (out == nullptr) return cardlib::code::kInvalidArgument;
  std::memcpy(out, cardlib::kDevAuthAnswer, sizeof cardlib::kDevAuthAnswer);
  return cardlib::code::kOk;
}

using cardlib::CardLib;

}  // namespace

extern "C" {

unsigned char STATION_CALL bProbe(void) {
  // The comparison with 1 matters: an exception makes Guarded return 4, which has to reach the
  // caller as 0, not as a nonzero "found".
  return static_cast<unsigned char>(Guarded([](CardLib& lib) { return lib.Probe(); }) == 1);
}

int STATION_CALL iOpen(void) {
  return Guarded([](CardLib& lib) { return lib.Open(); });
}

int STATION_CALL iClose(void) {
  return Guarded([](CardLib& lib) { return lib.Close(); });
}

// Code 1 beeps and code 2 drives the LED, with the setting read through value; the unnamed third
// parameter is ignored.
int STATION_CALL iIOCtl(int code, unsigned short* value, int) {
  return Guarded([&](CardLib& lib) { return lib.IoControl(code, value); });
}

int STATION_CALL ICCSet(unsigned char mode, unsigned char* type, char* text) {
  return Guarded([&](CardLib& lib) { return lib.CardSet(mode, type, text); });
}

int STATION_CALL iSelectFile(unsigned char target, const char* fileId) {
  return Guarded([&](CardLib& lib) { return lib.SelectFile(target, fileId); });
}

int STATION_CALL iReadBin(unsigned char mode, const char* fileId, unsigned char* out, int length,
                          int offset) {
  return Guarded([&](CardLib& lib) { return lib.ReadBin(mode, fileId, out, length, offset); });
}

int STATION_CALL iWriteBin(unsigned char mode, const char* fileId, const unsigned char* data,
                           int m1Argument, int length, int offset) {
  return Guarded(
      [&](CardLib& lib) { return lib.WriteBin(mode, fileId, data, m1Argument, length, offset); });
}

// The unnamed first and fifth parameters keep their places in the exported signature but have no
// effect on the read.
int STATION_CALL iReadRec(unsigned char, const char* fileId, unsigned char* out,
                          unsigned int outSize, int, int count) {
  return Guarded([&](CardLib& lib) { return lib.ReadRec(fileId, out, outSize, count); });
}

// firstRecord counts only in builds with firstRecordFromCaller set. In the others numbering starts
// at 1, so a count of 3 writes records 1 to 3 whatever the caller passed.
int STATION_CALL iWriteRec(unsigned char, const char* fileId, const unsigned char* data,
                           unsigned int dataLength, int firstRecord, int count) {
  return Guarded(
      [&](CardLib& lib) { return lib.WriteRec(fileId, data, dataLength, firstRecord, count); });
}

// The length has to match the file exactly, 120 for EF07 or 24 for EF08; other pairs give 101
// before a command is sent.
int STATION_CALL iAppendRec(const char* fileId, const unsigned char* data, int length) {
  return Guarded([&](CardLib& lib) { return lib.AppendRec(fileId, data, length); });
}

int STATION_CALL iGetRandom(unsigned char target, unsigned char length, char* out) {
  return Guarded([&](CardLib& lib) { return lib.GetRandom(target, length, out); });
}

int STATION_CALL iUCardAuthSys(unsigned int type) {
  return Guarded([&](CardLib& lib) { return lib.UserCardAuth(type); });
}

int STATION_CALL iSysAuthUCard(unsigned char*, unsigned char*, unsigned char*) { return 0; }

int STATION_CALL iGetDevAuthGene(char* out) { return WriteDevAuthAnswer(out); }

int STATION_CALL iDevAuthSys(unsigned char*) { return 0; }

int STATION_CALL iSysAuthDev(unsigned char*, char* out) { return WriteDevAuthAnswer(out); }

int STATION_CALL iSignRec(const char* fileId, int record, int mode) {
  return Guarded([&](CardLib& lib) { return lib.SignRec(fileId, record, mode); });
}

// The four buffers have the same type, so the compiler would not notice a swap. Their order here
// must stay that of ChangePwdEx, which hands them on unchanged to the function it finds by name;
// the three byte values widen to int on the way.
int STATION_CALL iChangePwdEx(unsigned char* keyA, unsigned char* access, unsigned char* keyB,
                              unsigned char* authKey, unsigned char sector, unsigned char keySelect,
                              unsigned char mode) {
  return Guarded([&](CardLib& lib) {
    return lib.ChangePwdEx(keyA, access, keyB, authKey, sector, keySelect, mode);
  });
}

int STATION_CALL GetVersion(char* out) {
  return Guarded([&](CardLib& lib) { return lib.GetVersion(out); });
}

}  // extern "C"
