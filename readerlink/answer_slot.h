// The hand-over between requests and the receiver's reads: the last answer report the
// receiver took in, and which request it may answer. The receiver never changes the
// report while the exchange takes its copy: both go through one lock.
//
// A request never takes an answer that was queued or read before it was sent: before
// each request the read handle's queue is dropped, and a read that began before the
// request is interrupted and its report, if it got one, not taken.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/event.h"
#include "platform/hid.h"
#include "readerlink/hid_report_channel.h"

namespace readerlink {

class AnswerSlot {
 public:
  void Store(const platform::Report& report) {
    std::lock_guard lock(mutex_);
    report_ = report;
  }
  platform::Report Copy() const {
    std::lock_guard lock(mutex_);
    return report_;
  }

  // A request is about to go out: drops what waits on the read handle, resets `ready`,
  // and interrupts a read in progress, whose report now belongs to an earlier request.
  void StartRequest(HidReportChannel& channel, platform::ManualResetEvent& ready) {
    std::lock_guard lock(mutex_);
    channel.FlushInput();
    ++requests_;
    ready.Reset();
    if (!reading_ || interruptPending_) return;
    if (channel.InterruptRead()) {
      interruptPending_ = true;
    } else {
      readStart_ = requests_;  // a handle that cannot be interrupted: its read is taken as it is
    }
  }

  // The receiver begins a read.
  void BeginRead() {
    std::lock_guard lock(mutex_);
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
  mutable std::mutex mutex_;
  platform::Report report_{};
  std::uint64_t requests_ = 0;   // requests sent so far
  std::uint64_t readStart_ = 0;  // requests_ when the current read began
  bool reading_ = false;
  bool interruptPending_ = false;  // asked for, not yet seen by a failed read
};

}  // namespace readerlink
