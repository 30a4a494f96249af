// errno of a failed device call as the Windows error code the reader link reacts to.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/hid.h"
#include "wake_up.h"

namespace platform::posix {

constexpr std::uint32_t kErrorGenFailure = 31;  // any other failure: handles stay as they are

// A device node (hidraw): ENODEV and its kin mean the device was unplugged. EPIPE is not
// among them: there it is a stalled endpoint of a device that is still present.
inline std::uint32_t WindowsErrorFromErrno(int error) {
  switch (error) {
    case ENODEV:
    case ENXIO:
    case ESHUTDOWN:
      return kErrorDeviceNotConnected;
    case EBADF:
      return kErrorInvalidHandle;
    default:
      return kErrorGenFailure;
  }
}

// The result of a bounded report write: true when done; otherwise `error` is the
// system's code for a write that failed (`failure`), ran out of time or was cancelled.
inline bool WriteOutcome(WakeUp::Outcome outcome, std::uint32_t failure, std::uint32_t& error) {
  switch (outcome) {
    case WakeUp::Outcome::Done:
      return true;
    case WakeUp::Outcome::TimedOut:
      error = kErrorTimeout;
      return false;
    case WakeUp::Outcome::Cancelled:
      error = kErrorOperationAborted;
      return false;
    case WakeUp::Outcome::Failed:
      break;
  }
  error = failure;
  return false;
}

}  // namespace platform::posix
