// SORNCard's exports: each passes its arguments to the library's logic and turns any
// failure that escapes it into a result code.
#include "SORNCard.h"
#include "platform/call_turn.h"
#include "sorncard/bits/bit_transfer.h"
#include "sorncard/card_library.h"
#include "sorncard/result_codes.h"

namespace {

using sorncard::CardApi;

// SORNCard's exports, one call at a time. Never destroyed: a thread of the host may still
// be in a call at exit.
platform::CallQueue& Calls() {
  // Initialisation of a function-local static runs once even when two host threads make their
  // first call together, so both get the same queue.
  static platform::CallQueue* const calls = new platform::CallQueue;
  return *calls;
}

// A failure escaping the logic (it catches its own) is reported as the reader's absence
// rather than let through the C boundary.
template <typename Call>
int Guarded(Call call) {
  try {
    // The turn is taken before Library() is evaluated, so a first call also builds the library
    // inside it. It is held until the result has been computed; CardState has no lock of its own
    // and relies on this.
    const platform::CallTurn turn(Calls());
    return call(sorncard::Library().api);
  } catch (...) {
    return sorncard::code::kNoReader;
  }
}

}  // namespace

// Has its own catch instead of using Guarded because the answer is 1 or 0 for a reader selected or
// not, and a result code would not fit that meaning.
extern "C" int STATION_CALL bProbe(void) {
  try {
    const platform::CallTurn turn(Calls());
    return sorncard::Library().api.bProbe();
  } catch (...) {
    return 0;
  }
}

extern "C" int STATION_CALL iOpen(void) {
  return Guarded([](CardApi& api) { return api.iOpen(); });
}

extern "C" int STATION_CALL iClose(void) {
  return Guarded([](CardApi& api) { return api.iClose(); });
}

extern "C" int STATION_CALL iBeep(int value) {
  return Guarded([=](CardApi& api) { return api.iBeep(value); });
}

// The HID device copies the whole 16-byte information block to this address, so the host's buffer
// must hold at least that much.
extern "C" int STATION_CALL iDevice(unsigned char* buffer) {
  return Guarded([=](CardApi& api) { return api.iDevice(buffer); });
}

// Waits its turn like the others, so it reads the byte a finished call left and not one from the
// middle of a scan, which rewrites it at each step.
extern "C" int STATION_CALL iGetLastError(void) {
  return Guarded([](CardApi& api) { return api.iGetLastError(); });
}

extern "C" int STATION_CALL iScanCard(void) {
  return Guarded([](CardApi& api) { return api.iScanCard(); });
}

// The lambda copies the pointers, not the buffers, so the host's memory must stay valid until the
// export returns.
extern "C" int STATION_CALL iRead(const unsigned char* key, unsigned char* buffer, int bitLength,
                                  int bitOffset) {
  return Guarded([=](CardApi& api) { return api.iRead(key, buffer, bitLength, bitOffset); });
}

extern "C" int STATION_CALL iWrite(const unsigned char* key, const unsigned char* buffer,
                                   int keySelect, int bitLength, int bitOffset) {
  return Guarded(
      [=](CardApi& api) { return api.iWrite(key, buffer, keySelect, bitLength, bitOffset); });
}

extern "C" int STATION_CALL iIOCtl(int code, int arg1, int arg2) {
  return Guarded([=](CardApi& api) { return api.iIOCtl(code, arg1, arg2); });
}

extern "C" int STATION_CALL iChangePwd(const unsigned char* key1, const unsigned char* key2,
                                       int arg1, int arg2, int arg3) {
  return Guarded([=](CardApi& api) { return api.iChangePwd(key1, key2, arg1, arg2, arg3); });
}

extern "C" int STATION_CALL iChangePwdEx(const unsigned char* newKeyA, const unsigned char* access,
                                         const unsigned char* newKeyB,
                                         const unsigned char* authKey, int sector, int keySelect,
                                         int mode) {
  // Four pointers of one type and three ints follow each other here, so the compiler cannot catch
  // a swapped pair; the order must match CardApi::iChangePwdEx.
  return Guarded([=](CardApi& api) {
    return api.iChangePwdEx(newKeyA, access, newKeyB, authKey, sector, keySelect, mode);
  });
}

extern "C" int STATION_CALL iContrlLED(int state) {
  return Guarded([=](CardApi& api) { return api.iContrlLED(state); });
}

extern "C" int STATION_CALL iCPU_SelectPSAM(int slot) {
  return Guarded([=](CardApi& api) { return api.iCPU_SelectPSAM(slot); });
}

extern "C" int STATION_CALL iSAM_ReadOther_Response(unsigned char* flag, unsigned char* length,
                                                    unsigned char* buffer) {
  return Guarded([=](CardApi& api) { return api.iSAM_ReadOther_Response(flag, length, buffer); });
}

extern "C" int STATION_CALL iCPU_SendData(int apduLength, const unsigned char* apdu,
                                          unsigned char* answerLength, unsigned char* answer) {
  return Guarded(
      [=](CardApi& api) { return api.iCPU_SendData(apduLength, apdu, answerLength, answer); });
}

// The six arguments are part of the exported signature only; the logic's iWriteY takes none of
// them.
extern "C" int STATION_CALL iWriteY(int, int, int, int, int, int) {
  return Guarded([](CardApi& api) { return api.iWriteY(); });
}

extern "C" int STATION_CALL iOpenY(void) {
  return Guarded([](CardApi& api) { return api.iOpenY(); });
}

// Takes no turn and does not call Library(): the conversion is handed nothing but the caller's
// arguments, so it need not wait for a reader call in progress. A failure gives 0, not the
// no-reader code.
extern "C" int STATION_CALL iGetBinanrySting(const unsigned char* data, int count, char* text) {
  try {
    return cardbits::BitText(data, count, text);
  } catch (...) {
    return 0;
  }
}
