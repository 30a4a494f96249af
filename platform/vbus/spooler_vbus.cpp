// The spooler on the virtual device bus: queues are the folders printers/<queue>/, the
// data query goes to the queue's port socket, and answers are kept under the queue's
// PrinterDriverData key as the Windows spooler keeps them.
#include "platform/spooler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <dirent.h>
#include <unistd.h>

#include "platform/utf16le.h"
#include "registry_vbus.h"
#include "vbus.h"

namespace platform {
namespace {

using namespace vbus_registry;

// How long one data query waits for the port-side software.
constexpr int kPortAnswerLimitMs = 30000;

std::optional<std::string> PrintersFolder() {
  const auto& root = vbus::BusRoot();
  if (!root) return std::nullopt;
  return *root + "/printers";
}

struct Queue {
  std::u16string name;
  std::string folder;
  std::uint32_t access = 0;
};

class BusSpooler final : public Spooler {
 public:
  bool OpenQueue(const std::u16string& name, std::uint32_t access, PrinterHandle& handle) override {
    const auto printers = PrintersFolder();
    const auto utf8 = Utf16ToUtf8(name);
    if (!printers || !utf8 || !vbus::UsableEntryName(*utf8)) return false;
    const std::string folder = *printers + "/" + *utf8;
    if (!IsDirectory(folder)) return false;
    std::lock_guard lock(mutex_);
    const std::uintptr_t id = next_++;
    queues_[id] = Queue{name, folder, access};
    handle = reinterpret_cast<PrinterHandle>(id);
    return true;
  }

  bool CloseQueue(PrinterHandle handle) override {
    std::lock_guard lock(mutex_);
    return queues_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
  }

  bool GetDriverInfo1(PrinterHandle handle, std::uint8_t* buffer, std::uint32_t capacity,
                      std::uint32_t& needed) override {
    const auto queue = Find(handle);
    if (!queue || ::access((queue->folder + "/driver").c_str(), F_OK) != 0) return false;
    // A level-1 record: the name pointer's place, then the name.
    const std::size_t size = sizeof(void*) + (queue->name.size() + 1) * 2;
    needed = static_cast<std::uint32_t>(size);
    if (buffer == nullptr || capacity < size) return false;
    std::memset(buffer, 0, size);
    std::memcpy(buffer + sizeof(void*), queue->name.data(), queue->name.size() * 2);
    return true;
  }

  std::uint32_t QueryData(PrinterHandle handle, const char16_t* valueName, std::uint32_t& type,
                               std::uint8_t* buffer, std::uint32_t capacity,
                               std::uint32_t& needed) override {
    const auto queue = Find(handle);
    if (!queue || valueName == nullptr) return kSpoolInvalidHandle;
    const std::u16string name(valueName);
    const auto cacheFolder = CacheFolder(*queue);
    const auto cacheFile = ValueFileName(name);

    std::vector<std::uint8_t> data;
    std::optional<std::vector<std::uint8_t>> cached;
    if (cacheFolder && cacheFile) cached = ReadFile(*cacheFolder + "/" + *cacheFile);
    if (cached) {
      data = std::move(*cached);
    } else {
      const std::uint32_t status = AskPort(*queue, name, data);
      if (status != kSpoolSuccess) return status;
      if (cacheFolder && cacheFile) WriteFile(*cacheFolder, *cacheFile, data);
    }
    type = kRegBinary;
    needed = static_cast<std::uint32_t>(data.size());
    if (data.size() > capacity || (buffer == nullptr && !data.empty())) return kSpoolMoreData;
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    return kSpoolSuccess;
  }

  bool GetPrinterInfo2(PrinterHandle handle, PrinterInfo2& info) override {
    const auto queue = Find(handle);
    if (!queue) return false;
    info.printerName = queue->name;
    auto devMode = ReadFile(queue->folder + "/devmode");
    info.devMode = devMode ? std::move(*devMode) : std::vector<std::uint8_t>{};
    return true;
  }

  bool SetPrinterDevMode(PrinterHandle handle, const std::vector<std::uint8_t>& devMode) override {
    const auto queue = Find(handle);
    if (!queue || (queue->access & kPrinterAccessAdminister) == 0) return false;
    if (devMode.empty()) return true;  // no device mode in the record: nothing changes
    return WriteFile(queue->folder, "devmode", devMode);
  }

  std::vector<std::u16string> ListQueues() override {
    std::vector<std::u16string> names;
    const auto printers = PrintersFolder();
    if (!printers) return names;
    DIR* dir = ::opendir(printers->c_str());
    if (dir == nullptr) return names;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (vbus::UsableEntryName(name) && IsDirectory(*printers + "/" + name)) found.push_back(name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    for (const std::string& name : found)
      if (auto wide = Utf8ToUtf16(name)) names.push_back(std::move(*wide));
    return names;
  }

 private:
  std::optional<Queue> Find(PrinterHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == queues_.end()) return std::nullopt;
    return it->second;
  }

  static std::optional<std::string> CacheFolder(const Queue& queue) {
    const auto root = LocalMachineFolder();
    if (!root) return std::nullopt;
    return SubKeyFolder(*root, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + queue.name +
                                   u"\\PrinterDriverData");
  }

  // The port gets the name's UTF-16LE units without their terminating zero and answers
  // with a 4-byte little-endian status and the data.
  static std::uint32_t AskPort(const Queue& queue, const std::u16string& name,
                               std::vector<std::uint8_t>& data) {
    vbus::Connection port;
    if (!port.Connect(queue.folder + "/port")) return kSpoolDeviceNotConnected;
    const auto request = Utf16LeBytes(name);
    if (!port.Send(request.data(), request.size())) return kSpoolDeviceNotConnected;
    const auto answer = port.Receive(kPortAnswerLimitMs);
    if (!answer) return kSpoolTimeout;
    if (answer->size() < 4) return kSpoolInvalidData;
    const std::uint32_t status = vbus::LittleEndian32(answer->data());
    if (status == kSpoolSuccess) data.assign(answer->begin() + 4, answer->end());
    return status;
  }

  std::mutex mutex_;
  std::map<std::uintptr_t, Queue> queues_;
  std::uintptr_t next_ = 1;
};

// Lossy conversion for display and for names the caller typed: '?' for what is not UTF-8.
std::u16string Utf8ToUtf16Lossy(std::string_view text) {
  std::u16string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // Convert the longest valid run, then replace one byte.
    std::size_t end = text.size();
    std::optional<std::u16string> part;
    while (end > start && !(part = Utf8ToUtf16(text.substr(start, end - start)))) --end;
    if (part) out += *part;
    if (end < text.size()) {
      out += u'?';
      ++end;
    }
    start = end;
  }
  return out;
}

}  // namespace

Spooler& SystemSpooler() {
  static BusSpooler spooler;
  return spooler;
}

std::u16string AnsiToUtf16(std::string_view text) {
  if (auto exact = Utf8ToUtf16(text)) return std::move(*exact);
  return Utf8ToUtf16Lossy(text);
}

std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t take = (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size()) ? 2 : 1;
    const auto part = Utf16ToUtf8(text.substr(i, take));
    out += part ? *part : "?";
    i += take - 1;
  }
  return out;
}

}  // namespace platform
