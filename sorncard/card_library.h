// The card-data library's process-wide objects: the state, the HID link, the two devices
// and the exports' logic over them.
#pragma once

#include "sorncard/card_api.h"
#include "sorncard/card_state.h"
#include "sorncard/hid_link.h"
#include "sorncard/hid_reader_device.h"
#include "sorncard/plx/ch375_reader_device.h"

namespace sorncard {

struct CardLibrary {
  CardLibrary();
  CardState state;
  StationHidLink hidLink;
  HidReaderDevice hid;
  Ch375ReaderDevice ch375;
  CardApi api;
};

// Created on first use and never destroyed: a receiver thread may still run while the
// process ends, and must not find its engine gone.
CardLibrary& Library();

}  // namespace sorncard
