// Corvex's card exports: M1 cards, PSAM and contactless CPU cards, each one call into the
// reader operations over the library's one link. Nothing thrown leaves an export: even
// getting at the link may fail, and that failure is the export's own code.
#include <cstdint>
#include <type_traits>

#include "Corvex.h"
#include "corvex/corvex_link.h"
#include "readerlink/apdu_commands.h"
#include "readerlink/m1_commands.h"
#include "readerlink/result_codes.h"

namespace {

namespace code = readerlink::code;
using readerlink::Exchanger;

// Gives a host program C functions for M1 cards, the PSAM and contactless CPU cards, and runs them
// over the one process-wide link. Each export hands Guarded its failure code and a lambda; Guarded
// takes the turn, fetches the link and runs the lambda, which passes the arguments on unchanged to
// the readerlink function of the same name. No export here opens the reader: until OpenUsb has
// found it, requests on the link return 92. The assertion lets the exported pointers go to 32-bit
// ones without a cast.
static_assert(std::is_same_v<unsigned int, std::uint32_t> && std::is_same_v<int, std::int32_t>,
              "the exported serial and value pointers are 32-bit");

// The turn comes before Link(), so a first call that has to build the session does so within its
// turn. The lambdas capture the export's arguments by reference, which holds because they run
// before Guarded returns. The failure byte widens to an int from 0 to 255, so a throw never gives
// a negative result.
template <typename Operation>
int Guarded(std::uint8_t failure, Operation&& operation) noexcept {
  try {
    const platform::CallTurn turn(corvex::Calls());
    return operation(corvex::Link());
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

int STATION_CALL M1_Request(int mode, unsigned char* answer) {
  return Guarded(code::kM1RequestFailure,
                 [&](Exchanger& link) { return readerlink::M1_Request(link, mode, answer); });
}

int STATION_CALL M1_Anticoll(int mode, unsigned int* serial) {
  return Guarded(code::kM1AnticollFailure,
                 [&](Exchanger& link) { return readerlink::M1_Anticoll(link, mode, serial); });
}

int STATION_CALL M1_Select(unsigned int serial, unsigned char* answer) {
  return Guarded(code::kM1SelectFailure,
                 [&](Exchanger& link) { return readerlink::M1_Select(link, serial, answer); });
}

// One turn covers the whole search. With M1_Request, M1_Anticoll and M1_Select called one by one,
// each takes its own turn, and another thread's call can come in between.
int STATION_CALL M1_SearchCard(int mode, unsigned int* serial) {
  return Guarded(code::kM1SearchCardFailure,
                 [&](Exchanger& link) { return readerlink::M1_SearchCard(link, mode, serial); });
}

int STATION_CALL M1_RestCard(int value) {
  return Guarded(code::kM1RestCardFailure,
                 [&](Exchanger& link) { return readerlink::M1_RestCard(link, value); });
}

int STATION_CALL M1_LoadKey(int keyType, int sector, const unsigned char* key6) {
  return Guarded(code::kM1LoadKeyFailure, [&](Exchanger& link) {
    return readerlink::M1_LoadKey(link, keyType, sector, key6);
  });
}

// There is no key argument here, so the key has to be loaded beforehand with M1_LoadKey;
// M1_DirectAuthKey gets the key in the same call.
int STATION_CALL M1_AuthKey(int keyType, int sector) {
  return Guarded(code::kM1AuthKeyFailure,
                 [&](Exchanger& link) { return readerlink::M1_AuthKey(link, keyType, sector); });
}

int STATION_CALL M1_DirectAuthKey(int keyType, int sector, const unsigned char* key6) {
  return Guarded(code::kM1DirectAuthKeyFailure, [&](Exchanger& link) {
    return readerlink::M1_DirectAuthKey(link, keyType, sector, key6);
  });
}

// An M1 card opens its memory sector by sector, so the block's sector must be authenticated before
// this call.
int STATION_CALL M1_ReadCard(int block, unsigned char* data16) {
  return Guarded(code::kM1ReadCardFailure,
                 [&](Exchanger& link) { return readerlink::M1_ReadCard(link, block, data16); });
}

int STATION_CALL M1_WriteCard(int block, const unsigned char* data16) {
  return Guarded(code::kM1WriteCardFailure,
                 [&](Exchanger& link) { return readerlink::M1_WriteCard(link, block, data16); });
}

int STATION_CALL M1_initValue(int block, int value) {
  return Guarded(code::kM1InitValueFailure,
                 [&](Exchanger& link) { return readerlink::M1_initValue(link, block, value); });
}

// An M1 card adds to and subtracts from a block only if it is already in value format, so a block
// holding ordinary data needs M1_initValue first.
int STATION_CALL M1_AddVal(int block, int value) {
  return Guarded(code::kM1AddValFailure,
                 [&](Exchanger& link) { return readerlink::M1_AddVal(link, block, value); });
}

int STATION_CALL M1_DecVal(int block, int value) {
  return Guarded(code::kM1DecValFailure,
                 [&](Exchanger& link) { return readerlink::M1_DecVal(link, block, value); });
}

int STATION_CALL M1_ReadVal(int block, int* value) {
  return Guarded(code::kM1ReadValFailure,
                 [&](Exchanger& link) { return readerlink::M1_ReadVal(link, block, value); });
}

// A halted card no longer answers an ordinary Type A request; it takes a wake-up request or a loss
// of the field to bring it back.
int STATION_CALL M1_Halt(void) {
  return Guarded(code::kM1HaltFailure,
                 [&](Exchanger& link) { return readerlink::M1_Halt(link); });
}

// The sector, the four access values and the further one are all plain ints, so two of them
// swapped still compile; keep the order the same here and in readerlink.
int STATION_CALL M1_ChangeCB(int sector, const unsigned char* keyA6, int access0, int access1,
                             int access2, int access3, int further, const unsigned char* keyB6) {
  return Guarded(code::kM1ChangeCbFailure, [&](Exchanger& link) {
    return readerlink::M1_ChangeCB(link, sector, keyA6, access0, access1, access2, access3,
                                   further, keyB6);
  });
}

// Each length belongs to its own buffer: length to data, tailLength to tail. The three texts carry
// no length and share one type, so the compiler does not notice a swap.
int STATION_CALL M1_WriteAccount(int first, int length, const unsigned char* data,
                                 const char* text18, const char* text12, const char* text7,
                                 int tailLength, const unsigned char* tail) {
  return Guarded(code::kM1WriteAccountFailure, [&](Exchanger& link) {
    return readerlink::M1_WriteAccount(link, first, length, data, text18, text12, text7,
                                       tailLength, tail);
  });
}

// By the parameter names a read fills 56 bytes while M1_WriteSect takes 48, so a buffer sized for
// the write is too small for the read.
int STATION_CALL M1_ReadSect(int sector, unsigned char* data56) {
  return Guarded(code::kM1ReadSectFailure,
                 [&](Exchanger& link) { return readerlink::M1_ReadSect(link, sector, data56); });
}

int STATION_CALL M1_WriteSect(int sector, const unsigned char* data48) {
  return Guarded(code::kM1WriteSectFailure,
                 [&](Exchanger& link) { return readerlink::M1_WriteSect(link, sector, data48); });
}

int STATION_CALL PSAM_RATS(int slot, unsigned char* length, unsigned char* buffer) {
  return Guarded(code::kPsamFailure,
                 [&](Exchanger& link) { return readerlink::PSAM_RATS(link, slot, length, buffer); });
}

int STATION_CALL PSAM_Select(int slot) {
  return Guarded(code::kPsamFailure,
                 [&](Exchanger& link) { return readerlink::PSAM_Select(link, slot); });
}

// The answer length is a single byte, so it can report 255 bytes at most. No slot is passed here,
// unlike in PSAM_RATS and PSAM_Select.
int STATION_CALL PSAM_SendData(int apduLength, const unsigned char* apdu,
                               unsigned char* answerLength, unsigned char* answer) {
  return Guarded(code::kPsamSendFailure, [&](Exchanger& link) {
    return readerlink::PSAM_SendData(link, apduLength, apdu, answerLength, answer);
  });
}

int STATION_CALL PSAM_ReadOther_Response(unsigned char* flag, unsigned char* length,
                                         unsigned char* buffer) {
  return Guarded(code::kPsamSendFailure, [&](Exchanger& link) {
    return readerlink::PSAM_ReadOther_Response(link, flag, length, buffer);
  });
}

// A contactless CPU card takes APDUs only after it has answered a RATS with its ATS, so this comes
// before RF_SC_SendData.
int STATION_CALL RF_SC_RATS(unsigned char* length, unsigned char* buffer) {
  return Guarded(code::kRfRatsFailure,
                 [&](Exchanger& link) { return readerlink::RF_SC_RATS(link, length, buffer); });
}

int STATION_CALL RF_SC_SendData(int apduLength, const unsigned char* apdu,
                                unsigned char* answerLength, unsigned char* answer) {
  return Guarded(code::kRfSendFailure, [&](Exchanger& link) {
    return readerlink::RF_SC_SendData(link, apduLength, apdu, answerLength, answer);
  });
}

}  // extern "C"
