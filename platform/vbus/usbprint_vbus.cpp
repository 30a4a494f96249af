// USB printer status devices on the virtual device bus: usbprint/<entry> entries with
// their <entry>.location texts. Without a bus there are no USB printers.
#include "platform/usbprint.h"

#include "backends.h"
#include "channel.h"
#include "registry_vbus.h"
#include "vbus.h"

namespace platform::vbus {
namespace {

// The location property is read into 2048 bytes of UTF-16 on Windows; a longer text
// counts as unreadable there, and here too.
constexpr std::size_t kLocationUnitsMax = 2048 / 2 - 1;
constexpr std::size_t kLocationFileMax = 8192;

std::u16string ReadLocation(const std::string& file) {
  const auto bytes = ReadWholeFile(file, kLocationFileMax);
  if (!bytes) return {};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::u16string location = vbus_registry::Utf8ToUtf16Lossy(text);  // UTF-8 on every platform
  if (location.size() > kLocationUnitsMax) return {};
  // The property is a zero-terminated text: what follows a zero unit is not part of it.
  const auto zero = location.find(u'\0');
  if (zero != std::u16string::npos) location.resize(zero);
  return location;
}

class VbusUsbPrintDevice final : public UsbPrintDevice {
 public:
  explicit VbusUsbPrintDevice(std::unique_ptr<Channel> channel) : channel_(std::move(channel)) {}

  bool Write(const std::uint8_t* data, std::size_t length) override {
    return channel_->Send(data, length, kUsbPrintReadLimit) == Io::Done;
  }

  bool Read(std::vector<std::uint8_t>& answer, std::size_t capacity,
            std::chrono::milliseconds limit) override {
    std::vector<std::uint8_t> message;
    if (channel_->ReceiveAnswer(message, static_cast<int>(limit.count())) != Io::Done) return false;
    // A read of `capacity` bytes takes no more than that of the device's answer.
    if (message.size() > capacity) message.resize(capacity);
    answer = std::move(message);
    return true;
  }

 private:
  std::unique_ptr<Channel> channel_;
};

class VbusUsbPrint final : public UsbPrintPlatform {
 public:
  bool ListInterfaces(std::vector<UsbPrinterInterface>& interfaces) override {
    interfaces.clear();
    const auto& root = BusRoot();
    if (!root) return true;
    const std::string folder = *root + "/usbprint";
    for (const std::string& entry : Entries(folder)) {
      if (entry.find('.') != std::string::npos) continue;
      interfaces.push_back({folder + "/" + entry, ReadLocation(folder + "/" + entry + ".location")});
    }
    return true;
  }

  std::unique_ptr<UsbPrintDevice> Open(const std::string& path) override {
    const auto& root = BusRoot();
    auto channel = root ? Connect(path, *root) : nullptr;
    if (!channel) return nullptr;
    return std::make_unique<VbusUsbPrintDevice>(std::move(channel));
  }
};

}  // namespace

UsbPrintPlatform& BusUsbPrint() {
  static VbusUsbPrint platform;
  return platform;
}

}  // namespace platform::vbus
