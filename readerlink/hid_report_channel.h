// The reader's HID device: found by vendor and product id among the present HID
// interfaces, one handle for input reports and a second one for output reports, one
// 65-byte report per call in each direction. Knows nothing of frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/debug.h"
#include "platform/hid.h"
#include "readerlink/handle_slot.h"

namespace readerlink {

// Interface indexes searched; a gap in the list does not end the search.
constexpr unsigned kInterfaceIndexes = 128;

class HidReportChannel {
 public:
  explicit HidReportChannel(platform::HidPlatform& hid) : hid_(hid) {}
  HidReportChannel(const HidReportChannel&) = delete;
  HidReportChannel& operator=(const HidReportChannel&) = delete;

  // Stored by the open step before every search; a rediscovery after a lost device
  // searches for the same pair.
  void SetIdentifiers(std::uint16_t vendorId, std::uint16_t productId);

  // Closes what is held, then searches. True when a device with the stored identifiers
  // was opened for reading (the write handle may still be absent).
  bool Discover();

  // Drops both handles. A read or write blocked on an old handle is cancelled, so it ends.
  // Returns whether a write handle was held.
  bool CloseChannel();

  // One output report. After a device-not-connected or invalid-handle error the channel
  // searches again at once; false on every failure. The traffic trace shows the report
  // bytes in `hidden` masked.
  bool WriteReport(const platform::Report& report,
                   std::span<const platform::HiddenBytes> hidden = {});

  // One input report from the read handle as it is at this moment, waiting as long as it
  // takes; false at once when there is no read handle.
  bool ReadReport(platform::Report& report);

  // Ends a read blocked on the current read handle; the handle fails every read after it.
  void CancelRead();

  // Drops the input reports that wait on the read handle. False when the handle cannot.
  bool FlushInput();
  // Makes the read in progress on the read handle (or the next one) fail once. False when
  // the handle cannot.
  bool InterruptRead();
  // Lets the read handle take in what has arrived, ahead of the next read.
  void TakeInArrived();

  bool IsOpen() const { return read_.Present(); }
  bool HasWriteHandle() const { return write_.Present(); }

  // Takes the device's lock, shared by every opener of the device in every process, on
  // the write handle: at most `limit`. Failed without a write handle. The handle locked
  // (Taken or Inherited) is the one UnlockDevice() frees, even when the channel has
  // changed handles since.
  // Called by one thread at a time.
  platform::LockOutcome LockDevice(std::chrono::milliseconds limit);
  void UnlockDevice();

 private:
  platform::HidPlatform& hid_;
  std::uint16_t vendorId_ = 0;
  std::uint16_t productId_ = 0;
  HandleSlot read_;
  HandleSlot write_;
  std::shared_ptr<platform::HidHandle> locked_;
};

}  // namespace readerlink
