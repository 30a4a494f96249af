// TALV_Cardlib from a folder without libSORNCard.so: every forwarding export gives 114
// while the CPU-card operations work.
#include <gtest/gtest.h>

#include <cstring>

#include "cardlib_library.h"
#include "reader_bus.h"
#include "sim_process.h"

namespace {

TEST(CardlibWithoutCardDataLibrary, ForwardingGives114AndCpuCardWorks) {
  simtest::SimProcess sim({}, readertest::BusDir());
  EXPECT_EQ(TALV(bProbe)(), 0);
  // Both calls report the missing library without ending the test, because the steps after them
  // rely on the reader this open leaves usable.
  EXPECT_EQ(TALV(iOpen)(), TALV_NO_CARD_DATA_LIBRARY);  // the reader is open all the same
  unsigned char type = 0;
  char text[TALV_CARD_TEXT_SIZE] = {};
  // The PSAM is set up before the card, as the secured append below needs both.
  ASSERT_EQ(TALV(ICCSet)(1, &type, text), TALV_OK);
  ASSERT_EQ(TALV(ICCSet)(0, &type, text), TALV_OK);
  EXPECT_EQ(type, TALV_CARD_CPU);
  ASSERT_EQ(TALV(iSelectFile)(0, "DF02"), TALV_OK);
  unsigned char record[120] = {1, 2, 3};
  EXPECT_EQ(TALV(iAppendRec)("EF07", record, 120), TALV_OK);

  unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, data[16] = {};
  const char* keyText = reinterpret_cast<const char*>(key);
  // First argument 2 sends the call to the card-data library, where 0 would address the CPU card.
  EXPECT_EQ(TALV(iReadBin)(2, keyText, data, 128, 1024), TALV_NO_CARD_DATA_LIBRARY);
  EXPECT_EQ(TALV(iWriteBin)(2, keyText, data, 1, 128, 1024), TALV_NO_CARD_DATA_LIBRARY);
  EXPECT_EQ(TALV(iChangePwdEx)(key, data, key, key, 2, 1, 0), TALV_NO_CARD_DATA_LIBRARY);
  ASSERT_EQ(sim.Control("cpu remove").rfind("ok", 0), 0u);
  // With the CPU card gone the M1 card is left in the field, and identifying it already needs the
  // absent library.
  EXPECT_EQ(TALV(ICCSet)(0, &type, text), TALV_NO_CARD_DATA_LIBRARY);  // an M1 card
  EXPECT_EQ(TALV(iClose)(), TALV_NO_CARD_DATA_LIBRARY);
}

}  // namespace
