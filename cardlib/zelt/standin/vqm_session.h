// The stand-in's one reader session for the whole process. The reader calls and the
// card-data calls share it, as they share one library: the HID reader link, the reader
// calls over it, and the card-data library's HID reader device for the M1 bit ranges and
// key changes (the same device logic, over this link).
#pragma once

#include "cardlib/zelt/standin/vqm_reader.h"
#include "platform/call_turn.h"
#include "platform/hid.h"
#include "sorncard/card_state.h"
#include "sorncard/hid_link.h"
#include "sorncard/hid_reader_device.h"

namespace zelt_standin {

class VqmSession {
 public:
  explicit VqmSession(platform::HidPlatform& hid);

  // Opens the station's reader (either product id of the family): 0, 16 or 93.
  Result16 Open();
  // Ends the receiver and closes the link.
  void Close();
  bool IsOpen() { return link_.IsOpen(); }

  VqmReader& Reader() { return reader_; }
  sorncard::HidReaderDevice& M1Device() { return device_; }

 private:
  sorncard::StationHidLink link_;
  sorncard::CardState state_;
  sorncard::HidReaderDevice device_;
  VqmReader reader_;
};

// Created on first use and never destroyed: a receiver thread may still run when the
// process ends, and must not find its engine gone.
VqmSession& Session();

// The stand-in's exports, one call at a time: each takes a turn first thing.
platform::CallQueue& Calls();

}  // namespace zelt_standin
