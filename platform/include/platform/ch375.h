// CH375 reader devices as the device channel sees them: the present interfaces of the
// reader driver's interface class, each a device path; a path opened for one handle; one
// driver control call per command block, with the same buffer for input and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A platform file handle; all bits set is the invalid handle.
using Ch375Handle = std::uintptr_t;
constexpr Ch375Handle kInvalidCh375Handle = ~Ch375Handle{0};

class Ch375Platform {
 public:
  virtual ~Ch375Platform() = default;

  // The device path of the interface with member index `index` in a fresh list of the
  // present devices of the driver's class. False when the list cannot be had, or when
  // there is no interface or no readable path at that index.
  virtual bool InterfacePath(unsigned index, std::string& path) = 0;

  // Opens an existing device path for reading and writing, shared for both.
  // kInvalidCh375Handle on failure.
  virtual Ch375Handle Open(const std::string& path) = 0;

  // Closes the handle; false when the platform refuses (an unknown handle, say).
  virtual bool Close(Ch375Handle handle) = 0;

  // One synchronous driver control call: the first `inLength` bytes of `buffer` go to
  // the driver, which writes at most `outLength` bytes back into `buffer` and says how
  // many in `returned`. False when the call failed.
  virtual bool Control(Ch375Handle handle, std::uint8_t* buffer, std::size_t inLength,
                       std::size_t outLength, std::size_t& returned) = 0;
};

// The process-wide backend: the ch375/ folder of the virtual device bus when
// CARDSTATION_VBUS is set (on both platforms); otherwise the reader driver through
// SetupAPI and DeviceIoControl on Windows, and no devices at all on Linux.
Ch375Platform& SystemCh375();

}  // namespace platform
