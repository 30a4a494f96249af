/*
 * Drives SORNCard for the sharing tests. SornCardCaller opens the library and scans for a card
 * once; each later call reads one data block and compares it with the pattern. SornCardCycle
 * supplies the open, use and close rounds.
 */
#include "SORNCard.h"
#include "callers.h"
#include "sorncard_library.h"

#include <gtest/gtest.h>

namespace sharingtest {

Caller SornCardCaller() {
  EXPECT_EQ(SORN(bProbe)(), 1);
  EXPECT_EQ(SORN(iOpen)(), 0);
  EXPECT_EQ(SORN(iScanCard)(), 0);
  return [](unsigned i, Tally& tally) {
    static constexpr unsigned kBlocks[] = {1, 2, 4, 5, 6, 8, 9, 10};  // no trailer, not block 0
    const unsigned block = kBlocks[i % std::size(kBlocks)];
    const unsigned char transport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    unsigned char data[16] = {};
    // Size and position count bits: 128 is one 16-byte block, and block 5 starts at 640.
    const int result = SORN(iRead)(transport, data, 128, static_cast<int>(block * 128));
    bool right = true;
    // Block 5, byte 3 must hold 80 + 21 = 101.
    for (unsigned k = 0; k < 16; ++k) right = right && data[k] == ((16 * block + 7 * k) & 0xFF);
    tally.Count(result, right);
  };
}

OpenUseClose SornCardCycle() {
  return {[] {
            SORN(bProbe)();
            SORN(iOpen)();
            SORN(iBeep)(1);
            SORN(iClose)();
          },
          [] {
            const bool ok = SORN(bProbe)() == 1 && SORN(iOpen)() == 0 && SORN(iBeep)(1) == 0;
            SORN(iClose)();
            return ok;
          }};
}

}  // namespace sharingtest
