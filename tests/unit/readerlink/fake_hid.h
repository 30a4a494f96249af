// An in-process HID bus for the reader link's tests: devices at interface indexes, each
// with a vendor and product id, answering the requests written to it through a script.
// Reads block like the real thing until a report arrives, the device goes, or the
// handle is cancelled; the fake counts opens, live handles and reads in progress.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace fakehid {

using platform::Report;

// A well-formed answer frame: echo, status, data, checksum.
Report Answer(std::uint8_t command, std::uint8_t status, const std::vector<std::uint8_t>& data = {});
// A report with the given bytes from byte 0 on, zero after them.
Report Raw(const std::vector<std::uint8_t>& bytes);
// The command byte of a request report.
inline std::uint8_t CommandOf(const Report& request) { return request[6]; }

// Given a request, the reports the device sends back (none: it stays silent).
using Responder = std::function<std::vector<Report>(const Report& request)>;
// Answers every request with success and no data.
Responder AlwaysOk();

class FakeHid final : public platform::HidPlatform {
 public:
  FakeHid() = default;
  ~FakeHid() override;

  // Plugs a device in at `index`; returns its id.
  int AddDevice(unsigned index, std::uint16_t vendorId, std::uint16_t productId,
                Responder responder = AlwaysOk());
  // The device vanishes: its handles fail every read and write (1167), it leaves the list.
  void Unplug(int device);
  // The device comes back at `index`; handles from before stay dead.
  void Replug(int device, unsigned index);
  void SetResponder(int device, Responder responder);
  // The next writes on this device fail with these system error codes, in turn.
  void FailNextWrite(int device, std::uint32_t error);
  // Writes on this device wait until their handle is cancelled or the device goes.
  void StallWrites(int device);
  // Opening the device for writing fails.
  void RefuseWriteOpen(int device);
  // The next read on this device throws, as a failing backend or lock would.
  void ThrowOnNextRead(int device);
  // Handles cannot flush or interrupt their reads, like a backend without the means.
  void KeepQueuedReports();
  // An interrupt ends a read only `delay` after it was asked for, and a report that comes
  // in first wins over it (the interrupt then ends the next read), as a backend whose
  // wake-up and data race each other.
  void SlowInterrupts(std::chrono::milliseconds delay);
  // The next takings of the device's lock give these outcomes, in turn (then Taken).
  void LockOutcomes(int device, std::deque<platform::LockOutcome> outcomes);
  // How often the device's lock was taken and freed.
  int LocksTaken(int device) const;
  int LocksFreed(int device) const;
  // Sends a report from the device as if unasked.
  void Deliver(int device, const Report& report);

  std::vector<Report> Written(int device) const;
  std::size_t WriteCount(int device) const;
  std::set<unsigned> QueriedIndexes() const;
  int OpenCount(int device, platform::HidAccess access) const;
  int LiveHandles(int device, platform::HidAccess access) const;
  int ReadsInProgress() const;
  // Waits until exactly `count` reads are blocked and nothing is left unread.
  bool WaitForReaders(int count, std::chrono::milliseconds limit = std::chrono::seconds(5));

  std::unique_ptr<platform::HidDeviceSet> PresentDevices() override;
  std::shared_ptr<platform::HidHandle> Open(const std::string& path, platform::HidAccess access) override;

 private:
  class Handle;
  class DeviceSet;
  struct Device {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string path;
    unsigned index = 0;
    bool plugged = true;
    int generation = 0;
    bool refuseWriteOpen = false;
    bool stallWrites = false;
    bool throwOnRead = false;
    Responder responder;
    std::deque<std::uint32_t> writeErrors;
    std::vector<Report> written;
    int opens[2] = {0, 0};
    std::deque<platform::LockOutcome> lockOutcomes;
    int locksTaken = 0;
    int locksFreed = 0;
  };

  void Push(Device& device, int deviceId, const std::vector<Report>& reports);
  bool Idle() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Device> devices_;
  std::set<unsigned> queried_;
  std::vector<Handle*> handles_;
  int readsInProgress_ = 0;
  bool flushes_ = true;
  std::chrono::milliseconds interruptDelay_{0};
};

}  // namespace fakehid
