// errno of a failed device call as the Windows error code the reader link reacts to.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/hid.h"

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

// A bus connection: the device closing it shows as EPIPE, ECONNRESET or ENOTCONN.
inline std::uint32_t WindowsErrorFromSocketErrno(int error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
      return kErrorDeviceNotConnected;
    default:
      return WindowsErrorFromErrno(error);
  }
}

}  // namespace platform::posix
