// The last answer report the receiver took in, shared with the waiting exchange. The
// receiver never changes it while the exchange takes its copy: both go through one lock.
#pragma once

#include <mutex>

#include "platform/hid.h"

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

 private:
  mutable std::mutex mutex_;
  platform::Report report_{};
};

}  // namespace readerlink
