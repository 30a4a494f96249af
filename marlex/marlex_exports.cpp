// Marlex's exports. Every export but OpenUsb takes the session handle first; a handle
// that is not the open session is refused with 92 (not open) before anything is touched.
#include "Marlex.h"
#include "marlex/marlex_session.h"
#include "platform/call_turn.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/device_commands.h"
#include "readerlink/m1_commands.h"
#include "readerlink/result_codes.h"

namespace rc = readerlink::code;

namespace {

// Marlex's exports, one call at a time. Never destroyed: a thread of the host may still
// be in a call at exit.
platform::CallQueue& Calls() {
  // The first call creates the queue; C++ runs this initialisation once even when several threads
  // arrive together.
  static platform::CallQueue* const calls = new platform::CallQueue;
  return *calls;
}

// Runs `operation` on the session's link, or refuses a handle that is not the open
// session; a failure that escapes the operation becomes `failureCode`.
template <typename Operation>
int OnSession(MarlexSession session, int failureCode, Operation operation) {
  // The try block also covers taking the turn, so no C++ exception leaves through the extern "C"
  // exports into a host that may not be C++.
  try {
    // Held until the operation has returned. The turn comes before the handle check, so no
    // CloseUsb on another thread can end the session between LinkFor and the last use of the link.
    const platform::CallTurn turn(Calls());
    readerlink::Exchanger* link = marlex::Registry().LinkFor(session);
    if (link == nullptr) return rc::kNotOpen;
    return operation(*link);
  } catch (...) {
    // Reached by exceptions only; a result code the operation returns passes through unchanged.
    return failureCode;
  }
}

// Converts modulo 2^32: a mode or length of -1 goes on as 4294967295, so a negative argument
// arrives as a very large one, not as zero.
std::uint32_t Unsigned(int value) { return static_cast<std::uint32_t>(value); }

}  // namespace

// Null stands for a session already open, a reader that did not open, or an exception; no code
// tells them apart. OpenUsb and CloseUsb go round OnSession because they create and end the
// session it checks for, yet they take the same turn.
extern "C" MarlexSession STATION_CALL OpenUsb(void) {
  try {
    const platform::CallTurn turn(Calls());
    return marlex::Registry().Open();
  } catch (...) {
    return nullptr;
  }
}

extern "C" int STATION_CALL CloseUsb(MarlexSession session) {
  try {
    const platform::CallTurn turn(Calls());
    return marlex::Registry().Close(session);
  } catch (...) {
    // The same 0 as for a handle that is not the open session, so 0 alone does not prove that the
    // session was already gone.
    return 0;
  }
}

extern "C" int STATION_CALL Beeps(MarlexSession session, int value) {
  // Capturing the arguments by reference is sound because OnSession runs the lambda before it
  // returns; the lambdas below rely on this too.
  return OnSession(session, rc::kBeepLedFailure,
                   [&](readerlink::Exchanger& link) { return readerlink::Beeps(link, value); });
}

extern "C" int STATION_CALL LED_Control(MarlexSession session, int value) {
  return OnSession(session, rc::kBeepLedFailure,
                   [&](readerlink::Exchanger& link) { return readerlink::LED_Control(link, value); });
}

extern "C" int STATION_CALL M1_SearchCard(MarlexSession session, int mode, unsigned int* serial) {
  return OnSession(session, rc::kM1SearchCardFailure, [&](readerlink::Exchanger& link) {
    return readerlink::M1_SearchCard(link, Unsigned(mode), serial);
  });
}

extern "C" int STATION_CALL RF_SC_RATS(MarlexSession session, unsigned char* length,
                                       unsigned char* buffer) {
  return OnSession(session, rc::kRfRatsFailure, [&](readerlink::Exchanger& link) {
    return readerlink::RF_SC_RATS(link, length, buffer);
  });
}

extern "C" int STATION_CALL RF_SC_SendData(MarlexSession session, int apduLength,
                                           const unsigned char* apdu, unsigned char* answerLength,
                                           unsigned char* answer) {
  return OnSession(session, rc::kRfSendFailure, [&](readerlink::Exchanger& link) {
    return readerlink::RF_SC_SendData(link, Unsigned(apduLength), apdu, answerLength, answer);
  });
}

extern "C" int STATION_CALL PSAM_Select(MarlexSession session, int slot) {
  return OnSession(session, rc::kPsamFailure, [&](readerlink::Exchanger& link) {
    return readerlink::PSAM_Select(link, Unsigned(slot));
  });
}

extern "C" int STATION_CALL PSAM_SendData(MarlexSession session, int apduLength,
                                          const unsigned char* apdu, unsigned char* answerLength,
                                          unsigned char* answer) {
  return OnSession(session, rc::kPsamSendFailure, [&](readerlink::Exchanger& link) {
    return readerlink::PSAM_SendData(link, Unsigned(apduLength), apdu, answerLength, answer);
  });
}

extern "C" int STATION_CALL PSAM_RATS(MarlexSession session, int slot, unsigned char* length,
                                      unsigned char* buffer) {
  return OnSession(session, rc::kPsamFailure, [&](readerlink::Exchanger& link) {
    return readerlink::PSAM_RATS(link, Unsigned(slot), length, buffer);
  });
}

extern "C" int STATION_CALL getFirmwareVersion(MarlexSession session, char* text23) {
  return OnSession(session, rc::kReadStatusFailure, [&](readerlink::Exchanger& link) {
    return readerlink::getFirmwareVersion(link, text23);
  });
}

extern "C" int STATION_CALL RF_Poweroff(MarlexSession session) {
  // Shares its failure code with the PSAM slot calls, so the code alone does not say which of them
  // failed.
  return OnSession(session, rc::kPsamFailure,
                   [&](readerlink::Exchanger& link) { return readerlink::RF_Poweroff(link); });
}

extern "C" int STATION_CALL PSAM_Poweroff(MarlexSession session, int slot) {
  return OnSession(session, rc::kPsamFailure, [&](readerlink::Exchanger& link) {
    // The slot goes on as a signed int here, whereas PSAM_Select and PSAM_RATS convert it first.
    return readerlink::PSAM_Poweroff(link, slot);
  });
}
