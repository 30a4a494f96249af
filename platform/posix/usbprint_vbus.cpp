// USB printer status devices on the virtual device bus: usbprint/<entry> sockets with
// their <entry>.location texts. Without a bus there are no USB printers.
#include "platform/usbprint.h"

#include <fstream>

#include "vbus.h"

namespace platform {
namespace {

// The location property is read into 2048 bytes of UTF-16 on Windows; a longer text
// counts as unreadable there, and here too.
constexpr std::size_t kLocationUnitsMax = 2048 / 2 - 1;
constexpr std::size_t kLocationFileMax = 8192;

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t code = 0;
    if (lead < 0x80) { code = lead; }
    else if ((lead & 0xE0) == 0xC0) { extra = 1; code = lead & 0x1Fu; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; code = lead & 0x0Fu; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; code = lead & 0x07u; }
    else { out.push_back(u'\uFFFD'); ++i; continue; }
    bool good = i + extra < text.size();
    for (std::size_t k = 1; good && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) good = false;
      else code = (code << 6) | (next & 0x3Fu);
    }
    if (!good || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return out;
}

std::u16string ReadLocation(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text;
  text.resize(kLocationFileMax);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::u16string location = Utf8ToUtf16(text);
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
