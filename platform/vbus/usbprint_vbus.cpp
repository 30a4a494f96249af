// USB printer status devices on the virtual device bus: usbprint/<entry> sockets with
// their <entry>.location texts. Without a bus there are no USB printers.
#include "platform/usbprint.h"

#include <fstream>

#include "platform/spooler.h"

#include "vbus.h"

namespace platform {
namespace {

// The location property is read into 2048 bytes of UTF-16 on Windows; a longer text
// counts as unreadable there, and here too.
constexpr std::size_t kLocationUnitsMax = 2048 / 2 - 1;
constexpr std::size_t kLocationFileMax = 8192;

std::u16string ReadLocation(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text;
  text.resize(kLocationFileMax);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::u16string location = AnsiToUtf16(text);  // UTF-8 on Linux
  if (location.size() > kLocationUnitsMax) return {};
  // The property is a zero-terminated text: what follows a zero unit is not part of it.
  const auto zero = location.find(u'\0');
  if (zero != std::u16string::npos) location.resize(zero);
  return location;
}

class VbusUsbPrintDevice final : public UsbPrintDevice {
 public:
  explicit VbusUsbPrintDevice(vbus::Connection connection) : connection_(std::move(connection)) {}

  bool Write(const std::uint8_t* data, std::size_t length) override {
    return connection_.Send(data, length);
  }

  bool Read(std::vector<std::uint8_t>& answer, std::size_t capacity,
            std::chrono::milliseconds limit) override {
    auto message = connection_.Receive(static_cast<int>(limit.count()));
    if (!message) return false;
    // A read of `capacity` bytes takes no more than that of the device's answer.
    if (message->size() > capacity) message->resize(capacity);
    answer = std::move(*message);
    return true;
  }

 private:
  vbus::Connection connection_;
};

class VbusUsbPrint final : public UsbPrintPlatform {
 public:
  bool ListInterfaces(std::vector<UsbPrinterInterface>& interfaces) override {
    interfaces.clear();
    const auto& root = vbus::BusRoot();
    if (!root) return true;
    const std::string folder = *root + "/usbprint";
    for (const std::string& entry : vbus::SocketEntries(folder)) {
      if (entry.find('.') != std::string::npos) continue;
      interfaces.push_back({folder + "/" + entry, ReadLocation(folder + "/" + entry + ".location")});
    }
    return true;
  }

  std::unique_ptr<UsbPrintDevice> Open(const std::string& path) override {
    vbus::Connection connection;
    if (!connection.Connect(path)) return nullptr;
    return std::make_unique<VbusUsbPrintDevice>(std::move(connection));
  }
};

}  // namespace

UsbPrintPlatform& SystemUsbPrint() {
  static VbusUsbPrint platform;
  return platform;
}

}  // namespace platform
