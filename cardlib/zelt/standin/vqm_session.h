// The stand-in's one reader session for the whole process: the HID reader link with its
// receiver, and the reader calls over it. The ordinal calls and the card-data calls
// share it, as they share one library.
#pragma once

#include "cardlib/zelt/standin/vqm_reader.h"
#include "platform/hid.h"
#include "readerlink/frame_engine.h"
#include "readerlink/receiver.h"

namespace zelt_standin {

struct VqmSession {
  explicit VqmSession(platform::HidPlatform& hid) : engine(hid), reader(engine) {}
  readerlink::FrameEngine engine;
  readerlink::Receiver receiver;
  VqmReader reader;

  // Opens the station's reader (either product id of the family): 0, 16 or 93.
  Result16 Open();
  // Ends the receiver and closes the link.
  void Close();
  bool IsOpen() { return engine.Channel().HasWriteHandle(); }
};

// Created on first use and never destroyed: a receiver thread may still run when the
// process ends, and must not find its engine gone.
VqmSession& Session();

}  // namespace zelt_standin
