#include "hid_vbus.h"

#include <cstring>
#include <vector>

#include "backends.h"
#include "channel.h"
#include "platform/debug.h"
#include "platform/hid_bus_lock.h"
#include "vbus.h"

namespace platform::vbus {
namespace {

bool ParseHex4(std::string_view text, std::uint16_t& value) {
  if (text.size() != 4) return false;
  unsigned result = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return false;
    }
    result = result * 16 + digit;
  }
  value = static_cast<std::uint16_t>(result);
  return true;
}

class VbusDeviceSet final : public HidDeviceSet {
 public:
  VbusDeviceSet(std::string folder, std::vector<std::string> names)
      : folder_(std::move(folder)), names_(std::move(names)) {}

  bool PathAt(unsigned index, std::string& path) override {
    if (index >= names_.size()) return false;
    path = folder_ + "/" + names_[index];
    return true;
  }

 private:
  std::string folder_;
  std::vector<std::string> names_;
};

constexpr std::uint32_t kErrorGenFailure = 31;  // any other failure: handles stay as they are
// How long an open waits for a TCP device to close a connection it does not let in; it
// does so as soon as it has read the cookie.
constexpr std::chrono::milliseconds kAdmissionWait{20};

std::string_view EntryName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

class VbusHandle final : public HidHandle {
 public:
  VbusHandle(std::string path, std::unique_ptr<Channel> channel, std::unique_ptr<FileLock> lock)
      : path_(std::move(path)), channel_(std::move(channel)), lock_(std::move(lock)) {}

  bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) override {
    return ParseHidEntryName(EntryName(path_), vendorId, productId);
  }

  // A device that stops reading fills its connection's queue: the send then waits for
  // room, at most kWriteLimit, and ends early when the handle is cancelled.
  bool Write(const Report& report, std::uint32_t& error) override {
    switch (channel_->Send(report.data(), report.size(), kWriteLimit)) {
      case Io::Done:
        return true;
      case Io::TimedOut:
        error = kErrorTimeout;
        return false;
      case Io::Cancelled:
        error = kErrorOperationAborted;
        return false;
      case Io::Closed:
        error = kErrorDeviceNotConnected;
        return false;
      default:
        error = kErrorGenFailure;
        return false;
    }
  }

  bool Read(Report& report) override {
    std::vector<std::uint8_t> message;
    if (channel_->Receive(message, -1) != Io::Done) return false;
    if (message.size() != report.size()) {
      DebugWrite("hid bus: dropped a message of " + std::to_string(message.size()) +
                 " bytes from " + path_ + "\n");
      return false;
    }
    std::memcpy(report.data(), message.data(), report.size());
    return true;
  }

  void Cancel() override { channel_->Cancel(); }

  bool Flush() override {
    channel_->DropReadable();
    return true;
  }

  bool Interrupt() override {
    channel_->Interrupt();
    return true;
  }

  void TakeInArrived() override { channel_->TakeInArrived(); }

  // The bus's lock file of the device; a write handle holds it open.
  LockOutcome LockDevice(std::chrono::milliseconds limit) override {
    return lock_ ? lock_->Lock(limit) : LockOutcome::Failed;
  }
  void UnlockDevice() override {
    if (lock_) lock_->Unlock();
  }

 private:
  std::string path_;
  std::unique_ptr<Channel> channel_;
  std::unique_ptr<FileLock> lock_;
};

}  // namespace

bool ParseHidEntryName(std::string_view name, std::uint16_t& vendorId, std::uint16_t& productId) {
  if (name.size() < 9 || name[4] != '_') return false;
  if (name.size() > 9 && (name[9] != '_' || name.size() == 10)) return false;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  if (!ParseHex4(name.substr(0, 4), vendor) || !ParseHex4(name.substr(5, 4), product))
    return false;
  vendorId = vendor;
  productId = product;
  return true;
}

VbusHid::VbusHid(std::string busRoot) : root_(std::move(busRoot)), folder_(root_ + "/hid") {}

std::unique_ptr<HidDeviceSet> VbusHid::PresentDevices() {
  return std::make_unique<VbusDeviceSet>(folder_, Entries(folder_));
}

std::shared_ptr<HidHandle> VbusHid::Open(const std::string& path, HidAccess access) {
  auto channel = Connect(path, root_);
  if (!channel) return nullptr;
  // The reader link opens the read handle first and takes the device by it: a device that
  // refuses the connection (a cookie not the bus's) is then no device, not one that fails
  // every request.
  if (access == HidAccess::Read && !channel->Admitted(kAdmissionWait)) return nullptr;
  return std::make_shared<VbusHandle>(
      path, std::move(channel),
      access == HidAccess::Write ? OpenHidBusLock(folder_, path) : nullptr);
}

HidPlatform& BusHid() {
  static VbusHid hid(BusRoot().value_or(std::string()));
  return hid;
}

}  // namespace platform::vbus
