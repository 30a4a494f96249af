// HID devices as the reader link sees them: a set of present device interfaces, each a
// path; a path opened once per direction; one 65-byte report per read or write.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_lock.h"

namespace platform {

constexpr std::size_t kReportSize = 65;  // report number + 64 frame bytes
using Report = std::array<std::uint8_t, kReportSize>;

// System error codes the reader link reacts to (the Windows numbers on every platform).
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorDeviceNotConnected = 1167;
// Write failures that leave the device as it is: it did not take the report in time, or
// the handle was cancelled while the write waited.
constexpr std::uint32_t kErrorTimeout = 1460;
constexpr std::uint32_t kErrorOperationAborted = 995;

// The longest a write waits for the device to take a report (the reader's answer limit).
constexpr std::chrono::milliseconds kWriteLimit{3000};

// One open handle on a device path. Destroying it closes the handle.
class HidHandle {
 public:
  virtual ~HidHandle() = default;

  // Vendor and product identifiers of the device behind the handle.
  virtual bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) = 0;

  // Writes one output report, waiting at most kWriteLimit for the device to take it. On
  // failure stores the system error code in `error`: kErrorTimeout when the device did not
  // take the report in time, kErrorOperationAborted once Cancel() was called.
  virtual bool Write(const Report& report, std::uint32_t& error) = 0;

  // Reads one input report, waiting as long as it takes. Fails at once when the device
  // is gone, and ends (failing) when Cancel() is called from another thread.
  virtual bool Read(Report& report) = 0;

  // Ends a Read or a Write blocked on another thread; every later Read and Write fails at
  // once. Safe to call from any thread, any number of times.
  virtual void Cancel() = 0;

  // Drops the input reports that wait on the handle for a Read. True when the handle can
  // do so; a handle that cannot keeps them.
  virtual bool Flush() { return false; }

  // Makes the Read in progress on another thread fail, or the next Read when none is in
  // progress; only once, unlike Cancel(). True when the handle can do so.
  virtual bool Interrupt() { return false; }

  // Takes what has arrived for Read into the handle's own queue without waiting, so that
  // the next Read finds it without a system call; Flush drops it like the rest. Worth it
  // only where that call is dear (the TCP form of the bus under Wine); elsewhere nothing.
  virtual void TakeInArrived() {}

  // Takes the device's lock, one for every handle on the device in every process, each
  // handle its own holder; waits at most `limit`. A handle whose device has no lock (a
  // test's stand-in) has it at once. On Windows the lock belongs to the calling thread,
  // which must be the one to unlock it.
  virtual LockOutcome LockDevice(std::chrono::milliseconds limit) {
    static_cast<void>(limit);
    return LockOutcome::Taken;
  }
  virtual void UnlockDevice() {}
};

// A snapshot of the present HID device interfaces.
class HidDeviceSet {
 public:
  virtual ~HidDeviceSet() = default;
  // The device path of the interface at `index`; false when there is none at this
  // index (a gap does not mean there is none further on).
  virtual bool PathAt(unsigned index, std::string& path) = 0;
};

enum class HidAccess { Read, Write };

class HidPlatform {
 public:
  virtual ~HidPlatform() = default;
  virtual std::unique_ptr<HidDeviceSet> PresentDevices() = 0;
  // Opens an existing device path, shared for reading and writing with other openers.
  // Null on failure.
  virtual std::shared_ptr<HidHandle> Open(const std::string& path, HidAccess access) = 0;
};

// The process-wide HID backend: the virtual device bus when CARDSTATION_VBUS is set (on
// both platforms), otherwise Win32 HID on Windows and hidraw on Linux.
HidPlatform& SystemHid();

}  // namespace platform
