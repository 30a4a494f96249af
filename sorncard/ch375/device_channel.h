// The CH375 device channel: a table of sixteen device slots, and the driver requests the
// reader operations are built on. Every request is one command block in one driver call:
//
//   offset 0, 4 bytes: command code    offset 4, 4 bytes: length    offset 8: data (<= 64)
//
// all little-endian. A device address below 16 names a slot (its handle is used); any
// other value is taken as a device handle itself and passed to the driver unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ch375.h"

namespace sorncard::ch375 {

using platform::Ch375Handle;
using platform::kInvalidCh375Handle;
using DeviceAddress = std::uint32_t;

constexpr unsigned kSlotCount = 16;
constexpr std::size_t kPathFieldSize = 128;  // including the terminating zero
constexpr std::size_t kDataMax = 64;         // request and answer bytes per exchange
constexpr std::size_t kBlockHeader = 8;
constexpr std::size_t kBlockSize = kBlockHeader + kDataMax;
constexpr std::int32_t kSearchSlot = -1;      // DeviceChannelOpen: the first that opens

// Command codes of the driver's command block.
enum Ch375Command : std::uint32_t {
  kReadAnswer = 6,
  kWriteRequest = 7,
  kResetDevice = 12,
  kSetTimeouts = 15,
};

struct DeviceSlot {
  Ch375Handle handle = kInvalidCh375Handle;
  std::array<char, kPathFieldSize> path{};  // the device path of the last open, cut to fit
};

// Process-wide in the library (one per platform backend); tests make their own over a
// fake platform. No locks: callers that share a slot serialise.
class DeviceSlotTable {
 public:
  explicit DeviceSlotTable(platform::Ch375Platform& platform) : platform_(platform) {}
  ~DeviceSlotTable();  // closes what is still open
  DeviceSlotTable(const DeviceSlotTable&) = delete;
  DeviceSlotTable& operator=(const DeviceSlotTable&) = delete;

  platform::Ch375Platform& Platform() { return platform_; }
  DeviceSlot& operator[](unsigned slot) { return slots_[slot]; }
  const DeviceSlot& operator[](unsigned slot) const { return slots_[slot]; }
  // How many slots hold an open handle.
  unsigned OpenCount() const;

 private:
  platform::Ch375Platform& platform_;
  std::array<DeviceSlot, kSlotCount> slots_{};
};

// The library's table, over the system backend.
DeviceSlotTable& ProcessSlotTable();

// Slot 0 to 15: opens that device and returns its handle (the invalid handle on
// failure). -1: opens the first device that can be opened and returns its slot number
// (the invalid handle when none opens). Any other value: the invalid handle. A slot named
// that is still open has its old handle closed first, so reopening never leaks a handle;
// a search leaves the slots it passes over as they were.
Ch375Handle DeviceChannelOpen(DeviceSlotTable& table, std::int32_t slot);

// Closes the slot's handle and marks the slot free; the platform's close result
// (nonzero on success, 0 for a slot out of range or not open).
int DeviceChannelClose(DeviceSlotTable& table, std::uint32_t slot);

// Command 12; 1 when the driver call succeeded, else 0.
int DeviceChannelReset(DeviceSlotTable& table, DeviceAddress device);

// Command 15 with the write and then the read time-out in milliseconds; 1 or 0.
int DeviceChannelSetTimeouts(DeviceSlotTable& table, DeviceAddress device,
                             std::uint32_t writeMs, std::uint32_t readMs);

// Writes the request (cut to 64 bytes) with command 7, then reads one answer with
// command 6. On entry `*length` is the request length, on return the answer length
// (at most 64; 0 on failure). `answer` holds at least 64 bytes. 1 on success, else 0.
int DeviceChannelExchange(DeviceSlotTable& table, DeviceAddress device,
                          const std::uint8_t* request, std::uint8_t* answer,
                          std::uint32_t* length);

}  // namespace sorncard::ch375
