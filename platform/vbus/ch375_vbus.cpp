// CH375 reader devices on the virtual device bus: the entries of <bus>/ch375/, one
// connection per handle, one message out and one back per driver control call. Handles
// count up from 0x10000: the device channel takes any value below 16 for a slot number,
// so a handle must never be one. Without a bus there are no such devices.
//
// The driver bounds each call by the time-outs the host last set with command 15 (write
// time-out for every call but the read, read time-out for the read), so this side does
// the same: a device that stays silent fails the call once its time is up.
#include "platform/ch375.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "backends.h"
#include "channel.h"
#include "vbus.h"

namespace platform::vbus {
namespace {

constexpr std::uint32_t kReadCommand = 6;
constexpr std::uint32_t kTimeoutsCommand = 15;
constexpr int kDefaultLimitMs = 1000;  // until the host sets its own
constexpr std::size_t kHeaderSize = 8;

int Limit(std::uint32_t ms) {
  return static_cast<int>(ms > 0x7FFFFFFFu ? 0x7FFFFFFFu : ms);
}

struct Device {
  std::unique_ptr<Channel> channel;
  int writeLimitMs = kDefaultLimitMs;
  int readLimitMs = kDefaultLimitMs;
};

class VbusCh375 final : public Ch375Platform {
 public:
  bool InterfacePath(unsigned index, std::string& path) override {
    const auto& root = BusRoot();
    if (!root) return false;
    const std::string folder = *root + "/ch375";
    const auto entries = Entries(folder);
    if (index >= entries.size()) return false;
    path = folder + "/" + entries[index];
    return true;
  }

  Ch375Handle Open(const std::string& path) override {
    const auto& root = BusRoot();
    if (!root) return kInvalidCh375Handle;
    auto device = std::make_shared<Device>();
    device->channel = Connect(path, *root);
    if (!device->channel) return kInvalidCh375Handle;
    std::lock_guard lock(mutex_);
    const Ch375Handle handle = nextHandle_++;
    devices_[handle] = std::move(device);
    return handle;
  }

  bool Close(Ch375Handle handle) override {
    std::shared_ptr<Device> device;
    {
      std::lock_guard lock(mutex_);
      const auto it = devices_.find(handle);
      if (it == devices_.end()) return false;
      device = std::move(it->second);
      devices_.erase(it);
    }
    // A call still waiting on another thread ends now. Such a call holds the device too
    // (taken under the lock before the handle left the table); with none, nobody waits to
    // be woken, and the connection simply closes.
    if (device.use_count() > 1) device->channel->Cancel();
    return true;
  }

  bool Control(Ch375Handle handle, std::uint8_t* buffer, std::size_t inLength,
               std::size_t outLength, std::size_t& returned) override {
    returned = 0;
    std::shared_ptr<Device> device;
    {
      std::lock_guard lock(mutex_);
      const auto it = devices_.find(handle);
      if (it == devices_.end()) return false;
      device = it->second;
    }
    if (buffer == nullptr || inLength < kHeaderSize) return false;
    const std::uint32_t command = LittleEndian32(buffer);
    if (command == kTimeoutsCommand && inLength >= kHeaderSize + 8 && LittleEndian32(buffer + 4) >= 8) {
      device->writeLimitMs = Limit(LittleEndian32(buffer + 8));
      device->readLimitMs = Limit(LittleEndian32(buffer + 12));
    }
    if (device->channel->Send(buffer, inLength, std::chrono::milliseconds(device->writeLimitMs)) !=
        Io::Done)
      return false;
    const int limit = command == kReadCommand ? device->readLimitMs : device->writeLimitMs;
    std::vector<std::uint8_t> answer;
    if (device->channel->ReceiveAnswer(answer, limit) != Io::Done) return false;
    returned = answer.size() < outLength ? answer.size() : outLength;
    if (returned > 0) std::memcpy(buffer, answer.data(), returned);
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<Ch375Handle, std::shared_ptr<Device>> devices_;
  Ch375Handle nextHandle_ = 0x10000;
};

}  // namespace

Ch375Platform& BusCh375() {
  static VbusCh375 platform;  // made on first use: loading a library does nothing by itself
  return platform;
}

}  // namespace platform::vbus
