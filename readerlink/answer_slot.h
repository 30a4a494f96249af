// The hand-over between requests and the receiver's reads: the last answer report the
// receiver took in, and which request it may answer. The receiver never changes the
// report while the exchange takes its copy: both go through one lock.
//
// A request never takes an answer that was queued or read before it was sent: before
// each request a read that began earlier is interrupted and waited for, its report, if
// it got one, not taken; then the read handle's queue is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/event.h"
#include "platform/hid.h"
#include "readerlink/hid_report_channel.h"

namespace readerlink {

class AnswerSlot {
 public:
  platform::Report Copy() const {
    std::lock_guard lock(mutex_);
    return report_;
  }

  // A request is about to go out. A read in progress began before it, so its report
  // belongs to an earlier request: the read is interrupted and the request waits until
  // it has ended, so that no read begun before the request can be handed its answer.
  // Then what waits on the read handle is dropped, and only then may the receiver read
  // again. `ready` is reset.
  void StartRequest(HidReportChannel& channel, platform::ManualResetEvent& ready) {
    std::unique_lock lock(mutex_);
    ++requests_;
    ready.Reset();
    preparing_ = true;
    if (reading_ && readStart_ != requests_ && !interruptPending_) {
      if (channel.InterruptRead()) {
        interruptPending_ = true;
      } else {
        readStart_ = requests_;  // a handle that cannot be interrupted: its read is taken as it is
      }
    }
    // Bounded: a receiver that never ends its read must not hold up the caller for good.
    readEnded_.wait_for(lock, kReadEndLimit,
                        [this] { return !reading_ || readStart_ == requests_; });
    channel.FlushInput();
    preparing_ = false;
    readEnded_.notify_all();
  }

  // The receiver begins a read, once no request is being prepared.
  void BeginRead() {
    std::unique_lock lock(mutex_);
    readEnded_.wait_for(lock, kReadEndLimit, [this] { return !preparing_; });
    reading_ = true;
    readStart_ = requests_;
  }

  enum class ReadEnd { Taken, Dropped, Interrupted, Failed, Other };
  // The receiver's read has ended: `read` is false when it failed; `answer` is the report
  // to hand over, or null for a report that is no answer. The answer is stored and `ready`
  // set only when no request went out since the read began.
  ReadEnd EndRead(bool read, const platform::Report* answer, platform::ManualResetEvent& ready) {
    std::lock_guard lock(mutex_);
    reading_ = false;
    readEnded_.notify_all();
    if (!read) {
      const bool interrupted = interruptPending_;
      interruptPending_ = false;
      return interrupted ? ReadEnd::Interrupted : ReadEnd::Failed;
    }
    if (answer == nullptr) return ReadEnd::Other;
    if (readStart_ != requests_) return ReadEnd::Dropped;
    report_ = *answer;
    ready.Set();
    return ReadEnd::Taken;
  }

  // The answer now in the slot, with `ready` reset in the same step: an answer that comes
  // in after it sets `ready` again and is not lost.
  platform::Report TakeAndReset(platform::ManualResetEvent& ready) {
    std::lock_guard lock(mutex_);
    ready.Reset();
    return report_;
  }

 private:
  static constexpr std::chrono::milliseconds kReadEndLimit{250};

  mutable std::mutex mutex_;
  std::condition_variable readEnded_;  // a read ended, or a request is ready to go out
  platform::Report report_{};
  std::uint64_t requests_ = 0;   // requests sent so far
  std::uint64_t readStart_ = 0;  // requests_ when the current read began
  bool reading_ = false;
  bool interruptPending_ = false;  // asked for, not yet seen by a failed read
  bool preparing_ = false;         // a request waits for the read to end and the flush
};

}  // namespace readerlink
