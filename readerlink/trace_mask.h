// What the traffic trace shows of a request report: everything but the keys of the M1
// key commands, which are secrets and are shown as 00.
#pragma once

#include "platform/hid.h"

namespace readerlink {

platform::Report MaskKeysForTrace(const platform::Report& report);

}  // namespace readerlink
