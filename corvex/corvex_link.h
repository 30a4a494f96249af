// Corvex's one reader link for the whole process: the channel, the frame engine and its
// receiver. The card exports reach the reader through this Exchanger.
#pragma once

#include "platform/call_turn.h"
#include "platform/hid.h"
#include "readerlink/exchanger.h"
#include "readerlink/frame_engine.h"
#include "readerlink/receiver.h"

namespace corvex {

// The process-wide engine of Corvex, as an Exchanger. Created on first use; every request
// on it returns 92 until OpenUsb has found the reader.
readerlink::Exchanger& Link();

// The engine with its one receiver, for the session exports.
struct CorvexSession {
  explicit CorvexSession(platform::HidPlatform& hid) : engine(hid) {}
  readerlink::FrameEngine engine;
  readerlink::Receiver receiver;
};
CorvexSession& Session();

// Corvex's exports, one call at a time: each takes a turn first thing.
platform::CallQueue& Calls();

}  // namespace corvex
