// The reader's HID device: found by vendor and product id among the present HID
// interfaces, one handle for input reports and a second one for output reports, one
// 65-byte report per call in each direction. Knows nothing of frames.
#pragma once

#include <cstdint>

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

  // Drops both handles. A read blocked on the old read handle is cancelled, so it ends.
  // Returns whether a write handle was held.
  bool CloseChannel();

  // One output report. After a device-not-connected or invalid-handle error the channel
  // searches again at once; false on every failure.
  bool WriteReport(const platform::Report& report);

  // One input report from the read handle as it is at this moment, waiting as long as it
  // takes; false at once when there is no read handle.
  bool ReadReport(platform::Report& report);

  // Ends a read blocked on the current read handle; the handle fails every read after it.
  void CancelRead();

  bool IsOpen() const { return read_.Present(); }
  bool HasWriteHandle() const { return write_.Present(); }

 private:
  platform::HidPlatform& hid_;
  std::uint16_t vendorId_ = 0;
  std::uint16_t productId_ = 0;
  HandleSlot read_;
  HandleSlot write_;
};

}  // namespace readerlink
