// Marlex's sessions. A session owns its receiver (thread, answer-ready event, start
// gate); the channel, request report and answer slot are the library's, in one frame
// engine, so at most one session is open at a time.
#pragma once

#include <chrono>
#include <memory>

#include "platform/hid.h"
#include "readerlink/exchanger.h"
#include "readerlink/frame_engine.h"
#include "readerlink/receiver.h"

namespace marlex {

class UsbSession {
 public:
  readerlink::Receiver receiver;
};

class SessionRegistry {
 public:
  explicit SessionRegistry(platform::HidPlatform& hid,
                           std::chrono::milliseconds answerLimit = readerlink::kAnswerLimit)
      : engine_(hid, answerLimit) {}
  ~SessionRegistry() { Close(open_.get()); }
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // A new session with the reader found and its receiver running; null when a session
  // is open already (it is left as it is) or no reader of the family is attached.
  UsbSession* Open();

  // 1 when `handle` was the open session, now closed and destroyed; 0 otherwise, with
  // nothing changed.
  int Close(const void* handle);

  // The link when `handle` is the open session, otherwise null. The handle is only
  // compared with the open session's address, never followed, so a stale or made-up
  // handle cannot reach freed memory.
  readerlink::Exchanger* LinkFor(const void* handle);

 private:
  readerlink::FrameEngine engine_;
  std::unique_ptr<UsbSession> open_;
};

// The library's registry, over the system's HID devices.
SessionRegistry& Registry();

}  // namespace marlex
