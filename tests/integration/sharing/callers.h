// The libraries as callers of the shared reader, one file per library header (SORNCard's
// and TALV_Cardlib's declare the same names differently).
#pragma once

#include <functional>

#include "workload.h"

namespace sharingtest {

// One caller: its call `i`, counted in the tally.
using Caller = std::function<void(unsigned i, Tally&)>;

// The CPU card activated and EF15 selected through Corvex, as the callers' APDUs need.
void PrepareCardThroughCorvex();
// One APDU to the card through this program's Corvex (a Sender).
int SendThroughCorvex(const Bytes& apdu, Bytes& answer);

// Each opens its library (and finds its card) when made, then calls it.
Caller CorvexCaller(Work work);
Caller MarlexCaller(Work work);
Caller SornCardCaller();  // M1 block reads; the blocks hold FillDataBlocks' pattern
Caller TalvCaller();      // EF15 reads through TALV_Cardlib, over Corvex

// One library opened, asked one thing and closed, whatever each step gives; and the same
// where every step must succeed.
struct OpenUseClose {
  std::function<void()> cycle;
  std::function<bool()> worksNow;
};
OpenUseClose CorvexCycle();
OpenUseClose MarlexCycle();
OpenUseClose SornCardCycle();
OpenUseClose TalvCycle();

}  // namespace sharingtest
