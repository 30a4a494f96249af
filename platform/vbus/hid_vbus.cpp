#include "hid_vbus.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base_name.h"
#include "platform/debug.h"
#include "system_error.h"
#include "vbus.h"
#include "wake_up.h"

namespace platform::posix {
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

class VbusHandle final : public HidHandle {
 public:
  VbusHandle(std::string path, vbus::Connection connection)
      : path_(std::move(path)), connection_(std::move(connection)) {}

  bool GetAttributes(std::uint16_t& vendorId, std::uint16_t& productId) override {
    return ParseHidEntryName(BaseName(path_), vendorId, productId);
  }

  // A device that stops reading fills its connection's queue: the send then waits for
  // room, at most kWriteLimit, and ends early when the handle is cancelled.
  bool Write(const Report& report, std::uint32_t& error) override {
    int sendError = 0;
    const WakeUp::Outcome outcome =
        wake_.WriteWhenReady(connection_.fd(), kWriteLimit, [&] {
          if (connection_.SendNow(report.data(), report.size())) return WakeUp::Attempt::Done;
          if (errno == EAGAIN || errno == EWOULDBLOCK) return WakeUp::Attempt::Again;
          sendError = errno;
          return WakeUp::Attempt::Failed;
        });
    return WriteOutcome(outcome, WindowsErrorFromSocketErrno(sendError), error);
  }

  bool Read(Report& report) override {
    return wake_.ReadWhenReady(connection_.fd(), [&] {
      auto message = connection_.ReceiveNow();
      if (!message) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return WakeUp::Attempt::Again;
        return WakeUp::Attempt::Failed;  // the device closed the connection
      }
      if (message->size() != report.size()) {
        DebugWrite("hid bus: dropped a message of " + std::to_string(message->size()) +
                   " bytes from " + path_ + "\n");
        return WakeUp::Attempt::Failed;
      }
      std::memcpy(report.data(), message->data(), report.size());
      return WakeUp::Attempt::Done;
    });
  }

  void Cancel() override { wake_.Signal(); }

  bool Flush() override {
    while (connection_.ReceiveNow()) {
    }
    return true;
  }

  bool Interrupt() override {
    wake_.Interrupt();
    return true;
  }

  bool ok() const { return wake_.ok(); }

 private:
  std::string path_;
  vbus::Connection connection_;
  WakeUp wake_;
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

VbusHid::VbusHid(std::string hidFolder) : folder_(std::move(hidFolder)) {}

std::unique_ptr<HidDeviceSet> VbusHid::PresentDevices() {
  return std::make_unique<VbusDeviceSet>(folder_, vbus::SocketEntries(folder_));
}

std::shared_ptr<HidHandle> VbusHid::Open(const std::string& path, HidAccess) {
  vbus::Connection connection;
  if (!connection.Connect(path)) return nullptr;
  auto handle = std::make_shared<VbusHandle>(path, std::move(connection));
  if (!handle->ok()) return nullptr;
  return handle;
}

}  // namespace platform::posix
