// In-process spooler and registry for the printer library's tests: records the exact
// value names that reach the port and the values deleted, answers from a script.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/spooler.h"
#include "printer/session/backend.h"

namespace printer_test {

// Replaces the spooler and registry behind the printer library, so its exports can run in a test
// without a real queue. Constructing a FakeBackend installs both fakes through
// printer::UseBackend, and destroying it passes null for both. A query lands in QueryData, which
// logs the value name, asks the port callback for a PortAnswer and turns that into a failure
// status or reply bytes. Tests set the public fields before a call and read the recording vectors
// after it.
struct PortAnswer {
  // Any non-zero status is returned by QueryData at once, and data is then ignored.
  std::uint32_t status = 0;
  std::string data;
};

class FakeSpooler final : public platform::Spooler {
 public:
  // Queue state
  std::u16string queueName = u"Card Printer A";
  bool driverReadable = true;
  std::uint32_t driverNeeded = 30;  // the size the level-1 record asks for
  bool closeSucceeds = true;
  bool info2Readable = true;
  bool info2Writable = true;
  std::vector<std::uint8_t> devMode;
  // Runs once per query, so a replacement can choose its answer by value name.
  std::function<PortAnswer(const std::u16string&)> port = [](const std::u16string&) {
    return PortAnswer{0, "OK"};
  };

  // What happened
  std::vector<std::u16string> opened;
  std::vector<std::uint32_t> openAccess;
  std::vector<platform::PrinterHandle> closed;
  std::vector<std::u16string> queries;
  std::vector<std::uint32_t> driverCapacities;  // of the calls with a buffer
  std::vector<std::vector<std::uint8_t>> written;

  // A fixed non-null value that the fake never dereferences; tests compare against it to see that
  // a handle came from OpenQueue.
  static platform::PrinterHandle Handle() {
    return reinterpret_cast<platform::PrinterHandle>(0x5150);
  }

  bool OpenQueue(const std::u16string& name, std::uint32_t access,
                 platform::PrinterHandle& handle) override {
    // Logged before the name check, so a refused open is recorded too. The handle is written only
    // when the name matches.
    opened.push_back(name);
    openAccess.push_back(access);
    if (name != queueName) return false;
    handle = Handle();
    return true;
  }
  bool CloseQueue(platform::PrinterHandle handle) override {
    closed.push_back(handle);
    return closeSucceeds;
  }
  // Follows the two-call size pattern: a call without a buffer sets needed and returns false, and
  // a second call with enough room succeeds. With driverNeeded at 30, a capacity of 32 passes and
  // 30 bytes are zeroed. When driverReadable is false, needed stays as the caller set it.
  bool GetDriverInfo1(platform::PrinterHandle, std::uint8_t* buffer, std::uint32_t capacity,
                      std::uint32_t& needed) override {
    if (!driverReadable) return false;
    needed = driverNeeded;
    if (buffer != nullptr) driverCapacities.push_back(capacity);
    if (buffer == nullptr || capacity < needed) return false;
    std::memset(buffer, 0, needed);
    return true;
  }
  std::uint32_t QueryData(platform::PrinterHandle, const char16_t* valueName, std::uint32_t& type,
                          std::uint8_t* buffer, std::uint32_t capacity,
                          std::uint32_t& needed) override {
    const std::u16string name(valueName);
    // Logged before the answer is known, so failed queries count as well.
    queries.push_back(name);
    const PortAnswer answer = port(name);
    if (answer.status != 0) return answer.status;
    type = platform::kRegBinary;
    needed = static_cast<std::uint32_t>(answer.data.size());
    // needed already holds the full size here, and nothing is copied: 256 bytes against a capacity
    // of 255 gives kSpoolMoreData with needed at 256.
    if (answer.data.size() > capacity) return platform::kSpoolMoreData;
    std::memcpy(buffer, answer.data.data(), answer.data.size());
    return 0;
  }
  bool GetPrinterInfo2(platform::PrinterHandle, platform::PrinterInfo2& info) override {
    if (!info2Readable) return false;
    info.printerName = queueName;
    info.devMode = devMode;
    return true;
  }
  bool SetPrinterDevMode(platform::PrinterHandle, const std::vector<std::uint8_t>& mode) override {
    if (!info2Writable) return false;
    written.push_back(mode);
    // Keeps the written mode as the current one, so a later GetPrinterInfo2 returns it.
    devMode = mode;
    return true;
  }
  std::vector<std::u16string> ListQueues() override { return {queueName}; }
};

// Keys are paths joined with '\'; only the keys in `keys` exist.
class FakeRegistry final : public platform::Registry {
 public:
  // Each level is listed by itself because Open compares whole paths; a missing parent is not
  // implied by a deeper key.
  std::vector<std::u16string> keys = {
      u"System\\CurrentControlSet\\control\\Print\\Printers",
      u"System\\CurrentControlSet\\control\\Print\\Printers\\Card Printer A",
      u"System\\CurrentControlSet\\control\\Print\\Printers\\Card Printer A\\PrinterDriverData",
  };
  bool deletionsSucceed = true;
  std::vector<std::pair<std::u16string, std::u16string>> deleted;  // key, value name

  class Key final : public platform::RegistryKey {
   public:
    Key(FakeRegistry& registry, std::u16string path)
        : registry_(registry), path_(std::move(path)) {}
    std::unique_ptr<platform::RegistryKey> OpenSubKey(const std::u16string& path) override {
      return registry_.Open(path_ + u"\\" + path);
    }
    std::uint32_t QueryValue(const std::u16string&, std::uint32_t&, std::uint8_t*,
                             std::uint32_t&) override {
      return platform::kSpoolFileNotFound;
    }
    bool DeleteValue(const std::u16string& name) override {
      // Recorded even when deletionsSucceed is false, so tests see the attempt and not just the
      // success.
      registry_.deleted.emplace_back(path_, name);
      return registry_.deletionsSucceed;
    }

   private:
    FakeRegistry& registry_;
    std::u16string path_;
  };

  std::unique_ptr<platform::RegistryKey> Open(const std::u16string& path) {
    for (const auto& key : keys)
      if (key == path) return std::make_unique<Key>(*this, path);
    return nullptr;
  }
  std::unique_ptr<platform::RegistryKey> OpenLocalMachine(const std::string& path) override {
    // Widens byte by byte, which is exact for ASCII paths.
    return Open(std::u16string(path.begin(), path.end()));
  }
};

// Puts a fresh fake spooler and registry in place for one test.
struct FakeBackend {
  FakeSpooler spooler;
  FakeRegistry registry;
  FakeBackend() { printer::UseBackend(&spooler, &registry); }
  // Runs before the members are destroyed, so the library drops its pointers while the fakes still
  // exist. Nesting two FakeBackends would leave the outer one uninstalled once the inner one ends.
  ~FakeBackend() { printer::UseBackend(nullptr, nullptr); }
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;
};

// The standard encoding of a command: its bytes in pairs, low byte first.
inline std::u16string Units(const std::string& bytes) {
  std::u16string units;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    // An odd last byte gets a zero high half: 1B 46 0D becomes 0x461B, 0x000D.
    const unsigned high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    units += static_cast<char16_t>(low | (high << 8));
  }
  return units;
}

}  // namespace printer_test
