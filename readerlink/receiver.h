// The receiver of one open reader session: its answer-ready event, its start gate and
// the thread that reads every input report. Corvex keeps one for the process; Marlex one
// per session object. The channel and the answer slot it feeds belong to the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "platform/hid.h"
#include "platform/precise_waits.h"

namespace readerlink {

class FrameEngine;

// The receiver rests this long after every read, good or failed, so a missing reader is
// polled rather than spun on.
constexpr std::chrono::milliseconds kReceiverPause{5};

class Receiver {
 public:
  Receiver() = default;
  ~Receiver() { Stop(); }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Starts the thread, which waits at the start gate before its first read.
  void Start(FrameEngine& engine);
  void OpenStartGate() { startGate_.Set(); }

  // Ends the thread without waiting for a blocked read to complete on the wire: the read
  // handle is cancelled, so the read fails and the thread sees it is to end. The channel
  // must then be closed (the cancelled handle fails every later read).
  void Stop();

  bool Running() const { return thread_.joinable(); }

  // Set for every report that is not a card notification; reset by each exchange.
  platform::ManualResetEvent& AnswerReady() { return answerReady_; }

 private:
  void Run(FrameEngine& engine);
  // What a read leaves the thread to do before the next one.
  enum class AfterRead {
    kReadAgain,      // interrupted by a request: read again without the pause
    kPause,          // the read failed (no reader): the pause, no more precise than it is
    kPausePrecisely  // a report came in: the pause paces the next exchange, kept exact
  };
  // One read and what follows from the report read.
  AfterRead ReadOne(FrameEngine& engine, platform::Report& report);
  // The pause, counted from the end of the last read.
  void Pause(bool precisely, platform::PreciseWaits& precise, FrameEngine& engine);
  bool WaitUntil(std::chrono::steady_clock::time_point wakeAt, platform::PreciseWaits& precise);

  platform::ManualResetEvent answerReady_;
  platform::AutoResetEvent startGate_;
  std::thread thread_;
  FrameEngine* engine_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseWake_;
  // When the last read ended: taken before the answer is handed over, so that the caller
  // it wakes, running first, does not push the pause back.
  std::chrono::steady_clock::time_point readEnded_{};
};

}  // namespace readerlink
