// The stand-in's card-data calls, found by name: probe, open, close and the M1 card
// scan over the same reader session as the reader calls.
#include <cstdint>

#include "StationCall.h"
#include "cardlib/zelt/standin/vqm_session.h"
#include "readerlink/result_codes.h"

namespace code = readerlink::code;

extern "C" {

// Nonzero when the station's reader answers; the link stays open.
unsigned char STATION_CALL VQM_bProbe(void) {
  try {
    return zelt_standin::Session().Open() == code::kOk ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// 0 when the link is open, opening it first if it is not.
unsigned char STATION_CALL VQM_iOpen(void) {
  try {
    zelt_standin::VqmSession& session = zelt_standin::Session();
    if (session.IsOpen()) return code::kOk;
    return static_cast<unsigned char>(session.Open());
  } catch (...) {
    return code::kOpenFailure;
  }
}

unsigned char STATION_CALL iClose(void) {
  try {
    zelt_standin::Session().Close();
  } catch (...) {
  }
  return code::kOk;
}

// Request, anticollision and select; the card's serial on 0.
unsigned char STATION_CALL iScanCard(int mode, unsigned int* serial) {
  try {
    return zelt_standin::Session().reader.ScanCard(mode, serial);
  } catch (...) {
    return code::kM1SelectFailure;
  }
}

}  // extern "C"
