/*
 * Drives TALV_Cardlib for the sharing tests. TalvCaller opens the library and sets up the card
 * once; each later call reads a piece of EF15 and checks it against the file's byte pattern.
 * TalvCycle supplies the open, use and close rounds.
 */
#include "callers.h"
#include "cardlib_library.h"

#include <gtest/gtest.h>

namespace sharingtest {

Caller TalvCaller() {
  EXPECT_EQ(TALV(bProbe)(), 1);
  EXPECT_EQ(TALV(iOpen)(), TALV_OK);
  unsigned char type = 0;
  char text[TALV_CARD_TEXT_SIZE] = {};
  EXPECT_EQ(TALV(ICCSet)(0, &type, text), TALV_OK);
  return [](unsigned i, Tally& tally) {
    static constexpr int kLengths[] = {16, 100, 200};
    const int length = kLengths[i % std::size(kLengths)];
    // Offsets stay below 824, so even a 200-byte read ends inside 1024 bytes: call 20 reads 200
    // bytes from 1060 % 824 = 236.
    const int offset = static_cast<int>((i * 53) % (1024 - 200));
    unsigned char data[256] = {};
    const int result = TALV(iReadBin)(0, "EF15", data, length, offset);
    bool right = true;
    for (int k = 0; k < length; ++k) right = right && data[k] == (offset + k) % 251;
    tally.Count(result, right);
  };
}

OpenUseClose TalvCycle() {
  return {[] {
            TALV(bProbe)();
            TALV(iOpen)();
            unsigned short value = 1;
            TALV(iIOCtl)(1, &value, 0);
            TALV(iClose)();
          },
          [] {
            unsigned short value = 1;
            const bool ok = TALV(bProbe)() == 1 && TALV(iOpen)() == TALV_OK && TALV(iIOCtl)(1, &value, 0) == TALV_OK;
            TALV(iClose)();
            return ok;
          }};
}

}  // namespace sharingtest
