// errno of a failed device call as the Windows error code the reader link reacts to.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/hid.h"

namespace platform::posix {

constexpr std::uint32_t kErrorGenFailure = 31;  // any other failure: handles stay as they are

inline std::uint32_t WindowsErrorFromErrno(int error) {
  switch (error) {
    case EPIPE:        // bus: the device closed this connection
    case ECONNRESET:
    case ENOTCONN:
    case ENODEV:       // hidraw: the device was unplugged
    case ENXIO:
    case ESHUTDOWN:
      return kErrorDeviceNotConnected;
    case EBADF:
      return kErrorInvalidHandle;
    default:
      return kErrorGenFailure;
  }
}

}  // namespace platform::posix
