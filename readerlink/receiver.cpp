#include "readerlink/receiver.h"

#include <string_view>

#include "platform/debug.h"
#include "readerlink/frame.h"
#include "readerlink/frame_engine.h"

namespace readerlink {
namespace {

// The technicians' lines for the two card notifications, in GBK as the station's debug
// viewers expect: "card inserted" and "card removed". No line feed: each debug write
// already shows as one line in the debug viewer.
constexpr std::string_view kCardInsertedLine =
    "\xCA\xD5\xB5\xBD\xB2\xE5\xBF\xA8\xC3\xFC\xC1\xEE";
constexpr std::string_view kCardRemovedLine =
    "\xCA\xD5\xB5\xBD\xB0\xCE\xBF\xA8\xC3\xFC\xC1\xEE";

}  // namespace

void Receiver::Start(FrameEngine& engine) {
  Stop();
  engine_ = &engine;
  stopping_ = false;
  thread_ = std::thread([this, &engine] { Run(engine); });
}

void Receiver::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(pauseMutex_);
    stopping_ = true;
  }
  pauseWake_.notify_all();
  startGate_.Set();
  engine_->Channel().CancelRead();
  thread_.join();
  // A gate opened only to let a stopping thread out must not let the next one through.
  startGate_.Wait(std::chrono::milliseconds(0));
  engine_ = nullptr;
}

void Receiver::Run(FrameEngine& engine) {
  startGate_.Wait();
  platform::Report report{};
  while (!stopping_) {
    // An exception leaving this thread would end the host process. Whatever threw (a
    // debug line, a lock, the backend) costs this round's report only.
    try {
      ReadOne(engine, report);
      Pause();
    } catch (...) {
      std::this_thread::sleep_for(kReceiverPause);
    }
  }
}

void Receiver::ReadOne(FrameEngine& engine, platform::Report& report) {
  if (!engine.Channel().ReadReport(report) || stopping_) return;
  if (report[1] == kCardInsertedReport) {
    if (NotificationTarget* target = engine.Target()) target->Post(kCardInsertedMessage);
    platform::DebugWrite(kCardInsertedLine);
  } else if (report[1] == kCardRemovedReport) {
    if (NotificationTarget* target = engine.Target()) target->Post(kCardRemovedMessage);
    platform::DebugWrite(kCardRemovedLine);
  } else {
    engine.Slot().Store(report);
    answerReady_.Set();
  }
}

void Receiver::Pause() {
  std::unique_lock lock(pauseMutex_);
  pauseWake_.wait_for(lock, kReceiverPause, [this] { return stopping_.load(); });
}

}  // namespace readerlink
