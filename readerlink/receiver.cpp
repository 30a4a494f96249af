#include "readerlink/receiver.h"

#include <string_view>

#include "platform/debug.h"
#include "platform/precise_waits.h"
#include "readerlink/frame.h"
#include "readerlink/frame_engine.h"

namespace readerlink {
namespace {

// The technicians' lines for the two card notifications, in GBK as the station's debug
// viewers expect: "card inserted" and "card removed". Each is a line of its own.
constexpr std::string_view kCardInsertedLine =
    "\xCA\xD5\xB5\xBD\xB2\xE5\xBF\xA8\xC3\xFC\xC1\xEE";
constexpr std::string_view kCardRemovedLine =
    "\xCA\xD5\xB5\xBD\xB0\xCE\xBF\xA8\xC3\xFC\xC1\xEE";

// How long before the pause ends the answer is taken in: more than a socket receive
// costs under Wine.
constexpr std::chrono::microseconds kTakeInLead{1000};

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
  platform::PreciseWaits precise;  // this thread's pauses, while the session is open
  startGate_.Wait();
  platform::Report report{};
  while (!stopping_) {
    // An exception leaving this thread would end the host process. Whatever threw (a
    // debug line, a lock, the backend) costs this round's report only.
    try {
      const AfterRead next = ReadOne(engine, report);
      if (next != AfterRead::kReadAgain) Pause(next == AfterRead::kPausePrecisely, precise, engine);
    } catch (...) {
      std::this_thread::sleep_for(kReceiverPause);
    }
  }
}

Receiver::AfterRead Receiver::ReadOne(FrameEngine& engine, platform::Report& report) {
  AnswerSlot& slot = engine.Slot();
  slot.BeginRead();
  const bool read = engine.Channel().ReadReport(report);
  readEnded_ = std::chrono::steady_clock::now();
  if (!read || stopping_) {
    // A read that a request interrupted is begun again at once: the answer is on its way.
    return slot.EndRead(false, nullptr, answerReady_) == AnswerSlot::ReadEnd::Interrupted
               ? AfterRead::kReadAgain
               : AfterRead::kPause;
  }
  if (report[1] == kCardInsertedReport) {
    slot.EndRead(true, nullptr, answerReady_);
    if (NotificationTarget* target = engine.Target()) target->Post(kCardInsertedMessage);
    platform::DebugLine(kCardInsertedLine);
  } else if (report[1] == kCardRemovedReport) {
    slot.EndRead(true, nullptr, answerReady_);
    if (NotificationTarget* target = engine.Target()) target->Post(kCardRemovedMessage);
    platform::DebugLine(kCardRemovedLine);
  } else {
    // Not taken when the read began before the request now waiting: it answers an
    // earlier one, or another program's.
    slot.EndRead(true, &report, answerReady_);
  }
  return AfterRead::kPausePrecisely;
}

// At least kReceiverPause after the read ended. Precisely: little more, a timed wait to as
// early as such waits have lately been late (150 us at the least timer slack, one to two
// milliseconds under Wine), then brief sleeps and the clock watched for the rest (some
// 50 to 150 us of a busy core per report read; none while no reader answers and the
// thread only polls). A close ends either part at once.
//
// kTakeInLead before the end the read handle takes in the answer that has arrived by
// then, so that the read after the pause needs no system call: under Wine a socket
// receive costs some 200 us, which would otherwise lengthen every exchange.
void Receiver::Pause(bool precisely, platform::PreciseWaits& precise, FrameEngine& engine) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = readEnded_ + kReceiverPause;
  if (!precisely) {
    std::unique_lock lock(pauseMutex_);
    pauseWake_.wait_until(lock, end, [this] { return stopping_.load(); });
    return;
  }
  if (!WaitUntil(precise.EarlyWake(end - kTakeInLead), precise)) return;
  engine.Channel().TakeInArrived();
  if (!WaitUntil(precise.EarlyWake(end), precise)) return;
  precise.FinishAt(end, stopping_);
}

// A timed wait to `wakeAt`, whose lateness `precise` learns when it did wait; false when
// the session is closing.
bool Receiver::WaitUntil(std::chrono::steady_clock::time_point wakeAt,
                         platform::PreciseWaits& precise) {
  if (std::chrono::steady_clock::now() >= wakeAt) return !stopping_;
  {
    std::unique_lock lock(pauseMutex_);
    if (pauseWake_.wait_until(lock, wakeAt, [this] { return stopping_.load(); })) return false;
  }
  precise.Woke(wakeAt);
  return true;
}

}  // namespace readerlink
