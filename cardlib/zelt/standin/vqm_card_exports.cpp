// The stand-in's card-data calls, found by name: probe, open, close, the M1 card scan,
// bit ranges and key change, over the same reader session as the reader calls. The bit
// ranges and the key change are those of the card-data library's HID reader.
#include <cstdint>

#include "StationCall.h"
#include "cardlib/zelt/standin/vqm_session.h"
#include "readerlink/result_codes.h"

namespace code = readerlink::code;

extern "C" {

// Nonzero when the station's reader answers; the link stays open.
unsigned char STATION_CALL VQM_bProbe(void) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    return zelt_standin::Session().Open() == code::kOk ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// 0 when the link is open, opening it first if it is not.
unsigned char STATION_CALL VQM_iOpen(void) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    zelt_standin::VqmSession& session = zelt_standin::Session();
    if (session.IsOpen()) return code::kOk;
    return static_cast<unsigned char>(session.Open());
  } catch (...) {
    return code::kOpenFailure;
  }
}

unsigned char STATION_CALL iClose(void) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    zelt_standin::Session().Close();
  } catch (...) {
  }
  return code::kOk;
}

// Request, anticollision and select; the card's serial on 0.
unsigned char STATION_CALL iScanCard(int mode, unsigned int* serial) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    return zelt_standin::Session().Reader().ScanCard(mode, serial);
  } catch (...) {
    return code::kM1SelectFailure;
  }
}

// Reads always authenticate with key A.
unsigned char STATION_CALL iRead(const unsigned char* key6, unsigned char* buffer, int bitLength,
                                 int bitOffset) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    return zelt_standin::Session().M1Device().ReadBits(key6, buffer, bitLength, bitOffset);
  } catch (...) {
    return code::kM1ReadCardFailure;
  }
}

// Key select 1 is key A, any other value key B; writes below bit 128 are refused (170).
unsigned char STATION_CALL iWrite(const unsigned char* key6, const unsigned char* buffer,
                                  int keySelect, int bitLength, int bitOffset) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    return zelt_standin::Session().M1Device().WriteBits(key6, buffer, keySelect, bitLength,
                                                         bitOffset);
  } catch (...) {
    return code::kM1WriteCardFailure;
  }
}

// Rewrites a sector trailer: mode 0 key A, 2 both keys, 3 the whole trailer.
unsigned char STATION_CALL iChangePwdEx(const unsigned char* newKeyA6, const unsigned char* access4,
                                        const unsigned char* newKeyB6,
                                        const unsigned char* authKey6, int sector, int keySelect,
                                        int mode) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    return zelt_standin::Session().M1Device().ChangeKeyEx(newKeyA6, access4, newKeyB6, authKey6,
                                                           sector, keySelect, mode);
  } catch (...) {
    return code::kM1ChangeCbFailure;
  }
}

}  // extern "C"
