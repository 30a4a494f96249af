// Corvex's session exports: opening and closing the reader, and the commands that
// concern the reader itself. Every export turns any failure into its result code.
#include "Corvex.h"
#include "corvex/corvex_link.h"
#include "readerlink/device_commands.h"
#include "readerlink/open_reader.h"
#include "readerlink/result_codes.h"

namespace rc = readerlink::code;

// The argument is not used (the CPU-card library passes a number of its own).
extern "C" int STATION_CALL OpenUsb(int /*unused*/) {
  try {
    const platform::CallTurn turn(corvex::Calls());
    corvex::CorvexSession& session = corvex::Session();
    return readerlink::OpenStationReader(session.engine, session.receiver);
  } catch (...) {
    return rc::kOpenFailure;
  }
}

// -1 when no write handle was open, otherwise nonzero.
extern "C" int STATION_CALL CloseUsb(void) {
  try {
    const platform::CallTurn turn(corvex::Calls());
    corvex::CorvexSession& session = corvex::Session();
    return readerlink::CloseReader(session.engine, session.receiver);
  } catch (...) {
    return -1;
  }
}

extern "C" int STATION_CALL ReadStatus(unsigned char* record30) {
  try {
    const platform::CallTurn turn(corvex::Calls());
    return readerlink::ReadStatus(corvex::Link(), record30);
  } catch (...) {
    return rc::kReadStatusFailure;
  }
}

extern "C" int STATION_CALL Beeps(int value) {
  try {
    const platform::CallTurn turn(corvex::Calls());
    return readerlink::Beeps(corvex::Link(), value);
  } catch (...) {
    return rc::kBeepLedFailure;
  }
}

extern "C" int STATION_CALL LED_Control(int value) {
  try {
    const platform::CallTurn turn(corvex::Calls());
    return readerlink::LED_Control(corvex::Link(), value);
  } catch (...) {
    return rc::kBeepLedFailure;
  }
}

extern "C" int STATION_CALL M1_Config(void) { return rc::kOk; }

extern "C" int STATION_CALL TY_UpdateFW(int first, int length, const unsigned char* data) {
  try {
    const platform::CallTurn turn(corvex::Calls());
    return readerlink::TY_UpdateFW(corvex::Link(), first, length, data);
  } catch (...) {
    return rc::kUpdateFwFailure;
  }
}
