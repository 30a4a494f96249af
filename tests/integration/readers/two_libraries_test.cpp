// Corvex and Marlex in one program on one simulated reader, as the CPU-card library opens
// the reader through two libraries: every answer reaches both libraries' read handles,
// and each request must still take its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Corvex.h"
#include "StationCall.h"
#include "corvex_library.h"
#include "marlex_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

using Session = void*;

using readertest::MarlexPsam;

std::string Hex(const unsigned char* bytes, std::size_t count) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

TEST(TwoLibrariesOnOneReader, AlternatingRequestsEachTakeTheirOwnAnswer) {
  simtest::SimProcess sim({}, readertest::BusDir());
  ASSERT_EQ(CORVEX(OpenUsb)(0), 0);
  const MarlexPsam marlex;
  Session session = marlex.open();
  ASSERT_NE(session, nullptr);
  unsigned char length = 0, answer[256] = {};
  ASSERT_EQ(CORVEX(PSAM_Select)(1), 0);
  ASSERT_EQ(CORVEX(PSAM_RATS)(1, &length, answer), 0);

  // The module answers the next APDUs in the order queued: one for each library.
  const unsigned char apdu[5] = {0x00, 0x84, 0x00, 0x00, 0x04};
  int wrong = 0;
  for (int i = 0; i < 100; ++i) {
    char corvexAnswer[16], marlexAnswer[16];
    std::snprintf(corvexAnswer, sizeof corvexAnswer, "C0%02X9000", i);
    std::snprintf(marlexAnswer, sizeof marlexAnswer, "0D%02X9000", i);
    ASSERT_EQ(sim.Control(std::string("apdu psam 1 queue ") + corvexAnswer), "ok");
    ASSERT_EQ(sim.Control(std::string("apdu psam 1 queue ") + marlexAnswer), "ok");
    ASSERT_EQ(CORVEX(PSAM_SendData)(5, apdu, &length, answer), 0);
    wrong += Hex(answer, length) != corvexAnswer;
    ASSERT_EQ(marlex.send(session, 5, apdu, &length, answer), 0);
    wrong += Hex(answer, length) != marlexAnswer;
  }
  EXPECT_EQ(wrong, 0) << "answers taken by the wrong library";
  EXPECT_EQ(marlex.close(session), 1);
  CORVEX(CloseUsb)();
}

}  // namespace
