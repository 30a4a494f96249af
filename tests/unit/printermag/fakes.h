// In-process stand-ins for the spooler, the registry, the USB printer devices and the
// device contexts, put in place of the platform's for the length of one test.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/devicecontext.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "platform/usbprint.h"

namespace printermag_test {

inline std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) out += static_cast<char>(unit & 0xFF);
  return out;
}

// The command bytes a standard-encoded value name carries: two per UTF-16 unit, low byte
// first, up to the first zero byte.
inline std::string CommandOf(const char16_t* name) {
  std::string out;
  for (; *name != 0; ++name) {
    const auto low = static_cast<char>(*name & 0xFF);
    const auto high = static_cast<char>(*name >> 8);
    out += low;
    if (high == 0) break;
    out += high;
  }
  return out;
}

struct SpoolAnswer {
  std::uint32_t status = 0;
  std::string data;
};

// Answers each command with the answer set for it, else with an empty success. The
// options query answers with an encoder fitted unless told otherwise.
class FakeSpooler final : public platform::Spooler {
 public:
  FakeSpooler() { answers["\033V\r"] = {0, std::string("303 M\0", 6)}; }

  std::map<std::string, SpoolAnswer> answers;
  std::vector<std::string> sent;

  // The commands after the options query of the encoder check.
  std::vector<std::string> SentAfterOptions() const {
    std::vector<std::string> rest;
    for (const auto& command : sent)
      if (command != "\033V\r") rest.push_back(command);
    return rest;
  }

  bool OpenQueue(const std::u16string&, std::uint32_t, platform::PrinterHandle&) override {
    return false;
  }
  bool CloseQueue(platform::PrinterHandle) override { return true; }
  bool GetDriverInfo1(platform::PrinterHandle, std::uint8_t*, std::uint32_t, std::uint32_t&) override {
    return false;
  }
  std::uint32_t QueryData(platform::PrinterHandle, const char16_t* valueName, std::uint32_t&,
                               std::uint8_t* buffer, std::uint32_t capacity,
                               std::uint32_t& needed) override {
    const std::string command = CommandOf(valueName);
    sent.push_back(command);
    const auto it = answers.find(command);
    const SpoolAnswer answer = it != answers.end() ? it->second : SpoolAnswer{};
    if (answer.status != 0) return answer.status;
    needed = static_cast<std::uint32_t>(answer.data.size());
    if (answer.data.size() > capacity) return platform::kSpoolMoreData;
    std::memcpy(buffer, answer.data.data(), answer.data.size());
    return 0;
  }
  bool GetPrinterInfo2(platform::PrinterHandle, platform::PrinterInfo2&) override { return false; }
  bool SetPrinterDevMode(platform::PrinterHandle, const std::vector<std::uint8_t>&) override {
    return false;
  }
  std::vector<std::u16string> ListQueues() override { return {}; }
};

// Keys by lower-cased path below HKEY_LOCAL_MACHINE; each holds named values. `opened`
// lists every key opened, by its full path as asked for (units narrowed to bytes).
class FakeRegistry final : public platform::Registry {
 public:
  std::map<std::string, std::map<std::string, std::string>> keys;
  std::vector<std::string> opened;

  void SetInstanceId(const std::string& queue, const std::u16string& id) {
    std::string data;
    for (char16_t unit : id) {
      data += static_cast<char>(unit & 0xFF);
      data += static_cast<char>(unit >> 8);
    }
    keys[Lower("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + queue + "\\PnPData")]
        ["DeviceInstanceId"] = data + std::string(2, '\0');
  }

  std::unique_ptr<platform::RegistryKey> OpenLocalMachine(const std::string& path) override {
    opened.push_back(path);
    if (!Exists(path)) return nullptr;
    return std::make_unique<Key>(*this, path);
  }

 private:
  // A key exists when it holds values or has a key with values below it.
  bool Exists(const std::string& path) const {
    const std::string key = Lower(path);
    for (const auto& [name, values] : keys)
      if (name == key || name.rfind(key + "\\", 0) == 0) return true;
    return false;
  }

  class Key final : public platform::RegistryKey {
   public:
    Key(FakeRegistry& owner, std::string path)
        : owner_(owner), asked_(std::move(path)), path_(Lower(asked_)) {}
    std::unique_ptr<platform::RegistryKey> OpenSubKey(const std::u16string& path) override {
      const std::string full = asked_ + "\\" + Narrow(path);
      owner_.opened.push_back(full);
      if (!owner_.Exists(full)) return nullptr;
      return std::make_unique<Key>(owner_, full);
    }
    std::uint32_t QueryValue(const std::u16string& name, std::uint32_t& type, std::uint8_t* data,
                             std::uint32_t& size) override {
      const auto& values = owner_.keys[path_];
      const auto it = values.find(Narrow(name));
      if (it == values.end()) return platform::kSpoolFileNotFound;
      if (it->second.size() > size) {
        size = static_cast<std::uint32_t>(it->second.size());
        return platform::kSpoolMoreData;
      }
      type = 1;
      std::memcpy(data, it->second.data(), it->second.size());
      size = static_cast<std::uint32_t>(it->second.size());
      return 0;
    }
    bool DeleteValue(const std::u16string& name) override {
      return owner_.keys[path_].erase(Narrow(name)) > 0;
    }

   private:
    FakeRegistry& owner_;
    std::string asked_;
    std::string path_;
  };
};

// USB printer devices with scripted answers; counts the devices open at any time.
class FakeUsbPrint final : public platform::UsbPrintPlatform {
 public:
  struct Device {
    std::u16string location;
    std::optional<std::vector<std::uint8_t>> answer;  // nullopt: the device stays silent
    bool writeFails = false;
  };

  bool setupAvailable = true;
  std::map<std::string, Device> devices;  // by path, listed in path order
  std::vector<std::vector<std::uint8_t>> written;
  std::vector<std::string> openedPaths;
  std::chrono::milliseconds lastReadLimit{0};
  int openNow = 0;

  bool ListInterfaces(std::vector<platform::UsbPrinterInterface>& interfaces) override {
    interfaces.clear();
    if (!setupAvailable) return false;
    for (const auto& [path, device] : devices) interfaces.push_back({path, device.location});
    return true;
  }

  std::unique_ptr<platform::UsbPrintDevice> Open(const std::string& path) override {
    const auto it = devices.find(path);
    if (it == devices.end()) return nullptr;
    openedPaths.push_back(path);
    return std::make_unique<OpenDevice>(*this, it->second);
  }

 private:
  class OpenDevice final : public platform::UsbPrintDevice {
   public:
    OpenDevice(FakeUsbPrint& owner, const Device& device) : owner_(owner), device_(device) {
      ++owner_.openNow;
    }
    ~OpenDevice() override { --owner_.openNow; }
    bool Write(const std::uint8_t* data, std::size_t length) override {
      if (device_.writeFails) return false;
      owner_.written.emplace_back(data, data + length);
      return true;
    }
    bool Read(std::vector<std::uint8_t>& answer, std::size_t capacity,
              std::chrono::milliseconds limit) override {
      owner_.lastReadLimit = limit;
      if (!device_.answer) return false;
      answer.assign(device_.answer->begin(),
                    device_.answer->begin() +
                        static_cast<std::ptrdiff_t>(std::min(capacity, device_.answer->size())));
      return true;
    }

   private:
    FakeUsbPrint& owner_;
    const Device& device_;
  };
};

struct DrawnText {
  platform::DeviceContextHandle dc;
  int x;
  int y;
  std::u16string text;
  bool operator==(const DrawnText&) const = default;
};

class FakeDeviceContext final : public platform::DeviceContextPlatform {
 public:
  std::vector<DrawnText> drawn;
  bool fails = false;
  bool DrawTextAt(platform::DeviceContextHandle dc, int x, int y, const std::u16string& text) override {
    if (fails) return false;
    drawn.push_back({dc, x, y, text});
    return true;
  }
};

}  // namespace printermag_test
