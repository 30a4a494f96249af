// Marlex's sessions. A session owns its receiver (thread, answer-ready event, start
// gate); the channel, request report and answer slot are the library's, in one frame
// engine, so at most one session is open at a time.
#pragma once

#include <chrono>
#include <cstdint>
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

  // The handle of a new session with the reader found and its receiver running; null
  // when a session is open already (it is left as it is) or no reader of the family is
  // attached. Handle values are never given out twice in the life of the process, so a
  // stale handle can never reach a later session.
  void* Open();

  // 1 when `handle` was the open session, now closed and destroyed; 0 otherwise, with
  // nothing changed.
  int Close(const void* handle);

  // The link when `handle` is the open session, otherwise null. The handle is only
  // compared with the open session's, never followed, so a stale or made-up handle
  // cannot reach freed memory.
  readerlink::Exchanger* LinkFor(const void* handle);

 private:
  bool IsOpenSession(const void* handle) const;

  readerlink::FrameEngine engine_;
  std::unique_ptr<UsbSession> open_;
  std::uintptr_t openHandle_ = 0;
  std::uintptr_t lastHandle_ = 0;  // the value given out last; the next is one more
};

// The library's registry, over the system's HID devices.
SessionRegistry& Registry();

}  // namespace marlex
