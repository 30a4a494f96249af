// The stand-in's reader calls, each one call into the session's reader. Nothing thrown
// leaves an export: a failure inside is the call's own failure code.
#include <cstdint>
#include <type_traits>

#include "cardlib/zelt/standin/vqm_session.h"
#include "cardlib/zelt/vqm_api.h"
#include "readerlink/result_codes.h"

namespace {

namespace code = readerlink::code;
using zelt_standin::Result16;
using zelt_standin::VqmReader;

// Gives a caller C functions for the reader session, the LED and beeper, the card in the field and
// the PSAM, all served by one process-wide session. Most go through Guarded, which takes a turn,
// gets the session's reader and runs the lambda it was given. Open and close take their turn
// themselves, because they act on the session and not on its reader. The assertion lets the
// callers' pointers go to the reader's fixed-width ones without a cast.
static_assert(std::is_same_v<unsigned int, std::uint32_t> &&
                  std::is_same_v<unsigned short, std::uint16_t>,
              "the exported 32-bit and 16-bit outputs");

// The turn is taken inside the try, so a throw from Calls() or Session() also ends as the failure
// code; outside it, noexcept would end the process.
template <typename Call>
unsigned short Guarded(std::uint8_t failure, Call&& call) noexcept {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    return call(zelt_standin::Session().Reader());
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

// The reader is on the HID bus, not on a serial port: port and speed are not used.
unsigned short STATION_CALL VQM_PortOpen(int /*port*/, int /*speed*/) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    return zelt_standin::Session().Open();
  } catch (...) {
    return code::kOpenFailure;
  }
}

unsigned short STATION_CALL VQM_PortClose(void) {
  try {
    const platform::CallTurn turn(zelt_standin::Calls());
    // A throw is swallowed and the result stays 0, so a caller that closes before it opens, as
    // ZeltBackEnd does, is not held up here.
    zelt_standin::Session().Close();
  } catch (...) {
  }
  return code::kOk;
}

unsigned short STATION_CALL VQM_Led(int on) {
  return Guarded(code::kBeepLedFailure, [&](VqmReader& reader) { return reader.Led(on); });
}

unsigned short STATION_CALL VQM_Beeper(int on) {
  return Guarded(code::kBeepLedFailure, [&](VqmReader& reader) { return reader.Beeper(on); });
}

unsigned short STATION_CALL VQM_CardRequest(int mode, unsigned int* answer) {
  return Guarded(code::kM1RequestFailure,
                 [&](VqmReader& reader) { return reader.CardRequest(mode, answer); });
}

unsigned short STATION_CALL VQM_CardSerial(int mode, unsigned int* serial) {
  return Guarded(code::kM1AnticollFailure,
                 [&](VqmReader& reader) { return reader.CardSerial(mode, serial); });
}

// Just the low byte of the value counts: 300 (0x12C) reaches the reader as 44 (0x2C).
unsigned short STATION_CALL VQM_FieldReset(int value) {
  return Guarded(code::kM1RestCardFailure,
                 [&](VqmReader& reader) { return reader.FieldReset(value); });
}

unsigned short STATION_CALL VQM_CpuActivate(int mode, unsigned short* length,
                                            unsigned char* ats) {
  return Guarded(code::kRfRatsFailure,
                 [&](VqmReader& reader) { return reader.CpuActivate(mode, length, ats); });
}

// Both lengths count the two prologue bytes: a 7-byte APDU goes out as length 9, and a status word
// alone comes back as length 4.
unsigned short STATION_CALL VQM_CpuBlock(const unsigned char* block, int length,
                                         unsigned char* answer, unsigned short* answerLength) {
  return Guarded(code::kRfSendFailure, [&](VqmReader& reader) {
    return reader.CpuBlock(block, length, answer, answerLength);
  });
}

unsigned short STATION_CALL VQM_PsamReset(unsigned short* length, unsigned char* atr) {
  return Guarded(code::kPsamFailure,
                 [&](VqmReader& reader) { return reader.PsamReset(length, atr); });
}

unsigned short STATION_CALL VQM_PsamApdu(int length, const unsigned char* apdu,
                                         unsigned short* answerLength, unsigned char* answer) {
  return Guarded(code::kPsamSendFailure, [&](VqmReader& reader) {
    return reader.PsamApdu(length, apdu, answerLength, answer);
  });
}

// The choice stays in the shared reader, so it also holds for PSAM calls made later from other
// threads.
unsigned short STATION_CALL VQM_PsamSlot(int slot) {
  return Guarded(code::kPsamFailure, [&](VqmReader& reader) { return reader.PsamSlot(slot); });
}

}  // extern "C"
