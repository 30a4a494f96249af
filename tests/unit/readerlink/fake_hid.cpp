/*
 * Simulates a HID bus in memory, so that the channel and the frame engine run against it without
 * hardware. A test adds devices and sets their behaviour; the code under test lists them, opens
 * handles by path, and writes and reads reports. A written report goes to the device's responder,
 * whose answers are queued on each live read handle of that device, where a blocked read picks
 * them up. One mutex guards the shared state, and one condition variable wakes readers, stalled
 * writers and waiting tests. The bus must outlive its handles, because they refer back to it.
 */
#include "fake_hid.h"

#include <optional>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace fakehid {

// Builds a well-formed answer. The length counts command, status and data; the byte after it is
// its complement; the checksum is the sum from the command on, modulo 256. Answer(0x0B, 0, {0x42})
// has length 3, complement 0xFC and checksum 0x4D at byte 9. The size is not checked: data may be
// at most 56 bytes, which puts the checksum in byte 64, the last one.
Report Answer(std::uint8_t command, std::uint8_t status, const std::vector<std::uint8_t>& data) {
  Report report{};
  report[1] = 0xA2;
  report[2] = 0x13;
  report[3] = 0xB4;
  const auto length = static_cast<std::uint8_t>(data.size() + 2);
  report[4] = length;
  report[5] = static_cast<std::uint8_t>(~length);
  report[6] = command;
  report[7] = status;
  std::uint8_t sum = static_cast<std::uint8_t>(command + status);
  for (std::size_t i = 0; i < data.size(); ++i) {
    report[8 + i] = data[i];
    sum = static_cast<std::uint8_t>(sum + data[i]);
  }
  report[8 + data.size()] = sum;
  return report;
}

// Short input is padded with zeros and long input is cut to the report size. No length or checksum
// is added, so malformed reports can be made with it.
Report Raw(const std::vector<std::uint8_t>& bytes) {
  Report report{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
  return report;
}

Responder AlwaysOk() {
  return [](const Report& request) { return std::vector<Report>{Answer(CommandOf(request), 0)}; };
}

namespace {
// Position of an access kind in a device's opens counters.
int AccessIndex(platform::HidAccess access) { return access == platform::HidAccess::Read ? 0 : 1; }
}  // namespace

// One open handle on a device. Reports wait in its own inbox, and it is alive only while the
// device is plugged in and still has the generation the handle was opened with.
class FakeHid::Handle final : public platform::HidHandle {
 public:
  Handle(FakeHid& hid, int device, int generation, platform::HidAccess access)
      : hid_(hid), device_(device), generation_(generation), access_(access) {}
  // The bus keeps plain pointers to its handles, so the entry must go before the object does. The
  // wake-up is for WaitForReaders, as an inbox it was waiting on may have gone.
  ~Handle() override {
    std::lock_guard lock(hid_.mutex_);
    auto& list = hid_.handles_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    hid_.changed_.notify_all();
  }

  bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) override {
    std::lock_guard lock(hid_.mutex_);
    if (!AliveLocked()) return false;
    vendorId = Dev().vendorId;
    productId = Dev().productId;
    return true;
  }

  bool Write(const Report& report, std::uint32_t& error) override {
    std::unique_lock lock(hid_.mutex_);
    // The order matters: a dead device fails first, then a stalled one blocks, then a queued error
    // is used up. Only a report that gets past all three is recorded and answered.
    if (!AliveLocked()) {
      error = platform::kErrorDeviceNotConnected;
      return false;
    }
    if (Dev().stallWrites) {
      // Waiting releases the mutex, which lets Cancel or Unplug in to end the write.
      hid_.changed_.wait(lock, [this] { return cancelled_ || !AliveLocked(); });
      error = cancelled_ ? platform::kErrorOperationAborted : platform::kErrorDeviceNotConnected;
      return false;
    }
    Device& device = Dev();
    if (!device.writeErrors.empty()) {
      error = device.writeErrors.front();
      device.writeErrors.pop_front();
      return false;
    }
    device.written.push_back(report);
    // The responder runs with the bus mutex held, so it should stay away from FakeHid's own
    // methods, which lock the same mutex.
    std::vector<Report> answers = device.responder ? device.responder(report) : std::vector<Report>{};
    hid_.Push(device, device_, answers);
    return true;
  }

  bool Read(Report& report) override {
    std::unique_lock lock(hid_.mutex_);
    // Cleared as it is tested, so one read throws and the next works. It comes before the count
    // below is raised, which would otherwise stay one too high.
    if (std::exchange(Dev().throwOnRead, false)) throw std::runtime_error("fake read failure");
    ++hid_.readsInProgress_;
    hid_.changed_.notify_all();
    // With a delay set, the wait also has to end at a point in time, which the plain predicate
    // wait below cannot do.
    if (hid_.interruptDelay_.count() > 0) {
      // The interrupt is due at its time; a report that is there first wins.
      for (;;) {
        // Tested before the due time, so a report wins even over an interrupt that is already due.
        // That interrupt stays pending and ends a later read that finds the inbox empty.
        if (cancelled_ || !AliveLocked() || !inbox_.empty()) break;
        if (interruptDue_ && std::chrono::steady_clock::now() >= *interruptDue_) {
          interruptDue_.reset();
          interrupted_ = true;
          break;
        }
        if (interruptDue_) {
          // Also wakes early on a change or for no reason; the loop then tests everything again.
          hid_.changed_.wait_until(lock, *interruptDue_);
        } else {
          hid_.changed_.wait(lock);
        }
      }
    } else {
      hid_.changed_.wait(lock, [this] {
        return cancelled_ || interrupted_ || !AliveLocked() || !inbox_.empty();
      });
    }
    --hid_.readsInProgress_;
    hid_.changed_.notify_all();
    // The flag is taken first, so an interrupt ends one read only. Without a delay it wins over a
    // queued report, which stays in the inbox for the next read. Past this line the inbox cannot
    // be empty, as nothing else ends the wait.
    if (std::exchange(interrupted_, false) || cancelled_ || !AliveLocked()) return false;
    report = inbox_.front();
    inbox_.pop_front();
    return true;
  }

  void Cancel() override {
    std::lock_guard lock(hid_.mutex_);
    // Never set back: a cancelled handle stays unusable, and Push gives it no more reports.
    cancelled_ = true;
    hid_.changed_.notify_all();
  }

  bool Flush() override {
    std::lock_guard lock(hid_.mutex_);
    if (!hid_.flushes_) return false;
    inbox_.clear();
    // An emptied inbox can make the bus idle, which WaitForReaders may be waiting for.
    hid_.changed_.notify_all();
    return true;
  }

  // Answers at once and ignores the time limit. The outcomes a test queued are used in order;
  // after that the lock is simply taken.
  platform::LockOutcome LockDevice(std::chrono::milliseconds) override {
    std::lock_guard lock(hid_.mutex_);
    Device& device = Dev();
    ++device.locksTaken;
    if (device.lockOutcomes.empty()) return platform::LockOutcome::Taken;
    const platform::LockOutcome outcome = device.lockOutcomes.front();
    device.lockOutcomes.pop_front();
    // Takes back the count from above: only Taken and Inherited leave the caller holding a lock,
    // so a balanced caller ends with LocksTaken equal to LocksFreed.
    if (outcome == platform::LockOutcome::Busy || outcome == platform::LockOutcome::Failed) {
      --device.locksTaken;
    }
    return outcome;
  }

  void UnlockDevice() override {
    std::lock_guard lock(hid_.mutex_);
    ++Dev().locksFreed;
  }

  bool Interrupt() override {
    std::lock_guard lock(hid_.mutex_);
    if (!hid_.flushes_) return false;
    if (hid_.interruptDelay_.count() > 0) {
      // A second interrupt does not move the time of one that is still pending.
      if (!interruptDue_) interruptDue_ = std::chrono::steady_clock::now() + hid_.interruptDelay_;
      hid_.changed_.notify_all();
      return true;
    }
    // Stays set when no read is in progress, and the next read then returns false at once.
    interrupted_ = true;
    hid_.changed_.notify_all();
    return true;
  }

 private:
  friend class FakeHid;
  Device& Dev() { return hid_.devices_[static_cast<std::size_t>(device_)]; }
  // Unplug raises the generation and Replug leaves it alone, so a handle from before the
  // unplugging stays dead while one opened afterwards carries the new number.
  bool AliveLocked() { return Dev().plugged && Dev().generation == generation_; }

  FakeHid& hid_;
  int device_;
  int generation_;
  platform::HidAccess access_;
  bool cancelled_ = false;
  bool interrupted_ = false;
  std::optional<std::chrono::steady_clock::time_point> interruptDue_;
  std::deque<Report> inbox_;
};

// A snapshot of the paths at the time of the call; devices plugged in or moved later do not appear
// in it.
class FakeHid::DeviceSet final : public platform::HidDeviceSet {
 public:
  DeviceSet(FakeHid& hid, std::map<unsigned, std::string> paths) : hid_(hid), paths_(std::move(paths)) {}
  bool PathAt(unsigned index, std::string& path) override {
    {
      std::lock_guard lock(hid_.mutex_);
      // Noted whether or not a device is there, so QueriedIndexes shows the whole search.
      hid_.queried_.insert(index);
    }
    auto found = paths_.find(index);
    if (found == paths_.end()) return false;
    path = found->second;
    return true;
  }

 private:
  FakeHid& hid_;
  std::map<unsigned, std::string> paths_;
};

FakeHid::~FakeHid() = default;

int FakeHid::AddDevice(unsigned index, std::uint16_t vendorId, std::uint16_t productId,
                       Responder responder) {
  std::lock_guard lock(mutex_);
  Device device;
  device.vendorId = vendorId;
  device.productId = productId;
  device.index = index;
  device.path = "fake-hid-" + std::to_string(devices_.size());
  device.responder = std::move(responder);
  devices_.push_back(std::move(device));
  // This number identifies the device in the other calls and is not its HID index. It stays valid
  // because devices are never removed, only unplugged.
  return static_cast<int>(devices_.size() - 1);
}

void FakeHid::Unplug(int device) {
  std::lock_guard lock(mutex_);
  devices_[static_cast<std::size_t>(device)].plugged = false;
  ++devices_[static_cast<std::size_t>(device)].generation;
  changed_.notify_all();
}

// The same device returns with its path, counters and written reports, possibly at another index.
// Handles have to be opened anew.
void FakeHid::Replug(int device, unsigned index) {
  std::lock_guard lock(mutex_);
  Device& d = devices_[static_cast<std::size_t>(device)];
  d.plugged = true;
  d.index = index;
  changed_.notify_all();
}

void FakeHid::SetResponder(int device, Responder responder) {
  std::lock_guard lock(mutex_);
  devices_[static_cast<std::size_t>(device)].responder = std::move(responder);
}

void FakeHid::FailNextWrite(int device, std::uint32_t error) {
  std::lock_guard lock(mutex_);
  // Errors queue up, one for each later write.
  devices_[static_cast<std::size_t>(device)].writeErrors.push_back(error);
}

void FakeHid::StallWrites(int device) {
  std::lock_guard lock(mutex_);
  devices_[static_cast<std::size_t>(device)].stallWrites = true;
}

void FakeHid::RefuseWriteOpen(int device) {
  std::lock_guard lock(mutex_);
  devices_[static_cast<std::size_t>(device)].refuseWriteOpen = true;
}

void FakeHid::ThrowOnNextRead(int device) {
  std::lock_guard lock(mutex_);
  devices_[static_cast<std::size_t>(device)].throwOnRead = true;
}

void FakeHid::KeepQueuedReports() {
  std::lock_guard lock(mutex_);
  // Makes both Flush and Interrupt report failure from now on.
  flushes_ = false;
}

void FakeHid::SlowInterrupts(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  interruptDelay_ = delay;
}

void FakeHid::LockOutcomes(int device, std::deque<platform::LockOutcome> outcomes) {
  std::lock_guard lock(mutex_);
  devices_[static_cast<std::size_t>(device)].lockOutcomes = std::move(outcomes);
}

int FakeHid::LocksTaken(int device) const {
  std::lock_guard lock(mutex_);
  return devices_[static_cast<std::size_t>(device)].locksTaken;
}

int FakeHid::LocksFreed(int device) const {
  std::lock_guard lock(mutex_);
  return devices_[static_cast<std::size_t>(device)].locksFreed;
}

void FakeHid::Deliver(int device, const Report& report) {
  std::lock_guard lock(mutex_);
  Push(devices_[static_cast<std::size_t>(device)], device, {report});
}

// The caller must hold the mutex. Handles that are cancelled or from an older generation get
// nothing, and with no live read handle the reports are lost.
void FakeHid::Push(Device& device, int deviceId, const std::vector<Report>& reports) {
  // Every live read handle on the device gets its own copy, as with real HID.
  for (Handle* handle : handles_) {
    if (handle->device_ == deviceId && handle->access_ == platform::HidAccess::Read &&
        handle->generation_ == device.generation && !handle->cancelled_) {
      handle->inbox_.insert(handle->inbox_.end(), reports.begin(), reports.end());
    }
  }
  changed_.notify_all();
}

std::vector<Report> FakeHid::Written(int device) const {
  std::lock_guard lock(mutex_);
  return devices_[static_cast<std::size_t>(device)].written;
}

// Takes no lock itself, since Written already does.
std::size_t FakeHid::WriteCount(int device) const { return Written(device).size(); }

std::set<unsigned> FakeHid::QueriedIndexes() const {
  std::lock_guard lock(mutex_);
  return queried_;
}

int FakeHid::OpenCount(int device, platform::HidAccess access) const {
  std::lock_guard lock(mutex_);
  return devices_[static_cast<std::size_t>(device)].opens[AccessIndex(access)];
}

// Counts handle objects that still exist, so one that is cancelled or whose device was unplugged
// counts until it is destroyed.
int FakeHid::LiveHandles(int device, platform::HidAccess access) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [&](Handle* h) {
    return h->device_ == device && h->access_ == access;
  }));
}

int FakeHid::ReadsInProgress() const {
  std::lock_guard lock(mutex_);
  return readsInProgress_;
}

// True when no live handle has a report waiting. Dead handles are passed over, because their
// inboxes will not be read again. The caller must hold the mutex.
bool FakeHid::Idle() const {
  return std::all_of(handles_.begin(), handles_.end(), [this](Handle* h) {
    const Device& device = devices_[static_cast<std::size_t>(h->device_)];
    const bool live = device.plugged && device.generation == h->generation_ && !h->cancelled_;
    return !live || h->inbox_.empty();
  });
}

bool FakeHid::WaitForReaders(int count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Both parts are needed: a read that was given a report but has not woken yet still counts as in
  // progress. With the inboxes empty too, the readers have taken what was delivered and are
  // waiting again. False means that the limit passed first.
  return changed_.wait_for(lock, limit, [&] { return readsInProgress_ == count && Idle(); });
}

std::unique_ptr<platform::HidDeviceSet> FakeHid::PresentDevices() {
  std::lock_guard lock(mutex_);
  std::map<unsigned, std::string> paths;
  for (const Device& device : devices_) {
    // If two plugged devices share an index, the one added later is listed.
    if (device.plugged) paths[device.index] = device.path;
  }
  return std::make_unique<DeviceSet>(*this, std::move(paths));
}

std::shared_ptr<platform::HidHandle> FakeHid::Open(const std::string& path,
                                                   platform::HidAccess access) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    Device& device = devices_[i];
    if (device.path != path || !device.plugged) continue;
    // A refused open leaves before the counter, so OpenCount holds successful opens only.
    if (access == platform::HidAccess::Write && device.refuseWriteOpen) return nullptr;
    ++device.opens[AccessIndex(access)];
    auto handle = std::make_shared<Handle>(*this, static_cast<int>(i), device.generation, access);
    // The bus only notes the handle; the caller's shared_ptr owns it, and its destructor removes
    // this entry.
    handles_.push_back(handle.get());
    return handle;
  }
  return nullptr;
}

}  // namespace fakehid
