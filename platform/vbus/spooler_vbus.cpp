// The spooler on the virtual device bus: queues are the folders printers/<queue>/, the
// data query goes to the queue's port socket, and answers are kept under the queue's
// PrinterDriverData key as the Windows spooler keeps them.
#include "platform/spooler.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "backends.h"
#include "channel.h"
#include "platform/utf16le.h"
#include "registry_vbus.h"
#include "vbus.h"

namespace platform::vbus {
namespace {

using namespace vbus_registry;

// How long one data query waits for the port-side software.
constexpr int kPortAnswerLimitMs = 30000;

// Nullopt without a bus; OpenQueue then fails and ListQueues returns an empty list.
std::optional<std::string> PrintersFolder() {
  const auto& root = BusRoot();
  if (!root) return std::nullopt;
  return *root + "/printers";
}

// What a handle stands for: the name as the caller gave it, the queue's folder in UTF-8, and the
// access asked for at opening, which SetPrinterDevMode checks later.
struct Queue {
  std::u16string name;
  std::string folder;
  std::uint32_t access = 0;
};

// Handles are numbers that index queues_, not pointers to memory. Methods taking a handle, apart
// from CloseQueue, get a copy of its Queue from Find and then work without the lock, so a slow
// port does not block other callers, and closing the handle meanwhile leaves the running call's
// copy intact.
class BusSpoolerImpl final : public Spooler {
 public:
  bool OpenQueue(const std::u16string& name, std::uint32_t access, PrinterHandle& handle) override {
    const auto printers = PrintersFolder();
    const auto utf8 = Utf16ToUtf8(name);
    // The name becomes a folder name below printers/, so it must be a single component that cannot
    // lead out of that folder.
    if (!printers || !utf8 || !UsableEntryName(*utf8)) return false;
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
    // False for an unknown handle and for one already closed, since erase then removes nothing.
    return queues_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
  }

  bool GetDriverInfo1(PrinterHandle handle, std::uint8_t* buffer, std::uint32_t capacity,
                      std::uint32_t& needed) override {
    const auto queue = Find(handle);
    std::error_code error;
    if (!queue || !std::filesystem::exists(FsPath(queue->folder + "/driver"), error)) return false;
    // A level-1 record: the name pointer's place, then the name.
    const std::size_t size = sizeof(void*) + (queue->name.size() + 1) * 2;
    // Set before the buffer is checked, so a caller can ask with a null buffer, learn the size and
    // call again.
    needed = static_cast<std::uint32_t>(size);
    if (buffer == nullptr || capacity < size) return false;
    // Clears the pointer's place and also supplies the name's terminating zero, which the copy
    // below leaves out.
    std::memset(buffer, 0, size);
    std::memcpy(buffer + sizeof(void*), queue->name.data(), queue->name.size() * 2);
    return true;
  }

  // Answers from the cache file when there is one, without contacting the port; otherwise asks the
  // port and keeps a successful answer. An unnamed value or a name over 60 units has no cache
  // file, so the port is asked each time.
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
      // Stored before the size check below, so a caller that gets kSpoolMoreData can retry and be
      // served from the file. A failed write is ignored: it only means that the port is asked
      // again.
      if (cacheFolder && cacheFile) WriteFile(*cacheFolder, *cacheFile, data);
    }
    type = kRegBinary;
    needed = static_cast<std::uint32_t>(data.size());
    // Type and needed size are already set here. Empty data succeeds even with a null buffer.
    if (data.size() > capacity || (buffer == nullptr && !data.empty())) return kSpoolMoreData;
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    return kSpoolSuccess;
  }

  bool GetPrinterInfo2(PrinterHandle handle, PrinterInfo2& info) override {
    const auto queue = Find(handle);
    if (!queue) return false;
    info.printerName = queue->name;
    auto devMode = ReadFile(queue->folder + "/devmode");
    // A queue without a readable devmode file reports an empty device mode, not a failure.
    info.devMode = devMode ? std::move(*devMode) : std::vector<std::uint8_t>{};
    return true;
  }

  bool SetPrinterDevMode(PrinterHandle handle, const std::vector<std::uint8_t>& devMode) override {
    const auto queue = Find(handle);
    // The right comes from the access given to OpenQueue; a handle opened without it cannot change
    // the device mode.
    if (!queue || (queue->access & kPrinterAccessAdminister) == 0) return false;
    if (devMode.empty()) return true;  // no device mode in the record: nothing changes
    return WriteFile(queue->folder, "devmode", devMode);
  }

  std::vector<std::u16string> ListQueues() override {
    std::vector<std::u16string> names;
    const auto printers = PrintersFolder();
    if (!printers) return names;
    std::vector<std::string> found;
    std::error_code error;
    std::filesystem::directory_iterator it(FsPath(*printers), error), end;
    // A folder that cannot be opened gives an empty list, and an error midway ends the walk with
    // the names found so far.
    for (; !error && it != end; it.increment(error)) {
      const std::string name = Utf8Path(it->path().filename());
      if (UsableEntryName(name) && IsDirectory(*printers + "/" + name)) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    // Names that are not valid UTF-8 are left out, because OpenQueue could not be given a name
    // that leads back to them.
    for (const std::string& name : found)
      if (auto wide = Utf8ToUtf16(name)) names.push_back(std::move(*wide));
    return names;
  }

 private:
  // Returns a copy, as a reference into queues_ could dangle once the lock is released and another
  // thread closes the handle.
  std::optional<Queue> Find(PrinterHandle handle) {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == queues_.end()) return std::nullopt;
    return it->second;
  }

  static std::optional<std::string> CacheFolder(const Queue& queue) {
    const auto root = LocalMachineFolder();
    if (!root) return std::nullopt;
    // SubKeyFolder lower-cases the whole path, so queue names that differ only in ASCII case share
    // one cache folder.
    return SubKeyFolder(*root, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\" + queue.name +
                                   u"\\PrinterDriverData");
  }

  // The port gets the name's UTF-16LE units without their terminating zero and answers
  // with a 4-byte little-endian status and the data.
  static std::uint32_t AskPort(const Queue& queue, const std::u16string& name,
                               std::vector<std::uint8_t>& data) {
    const auto& root = BusRoot();
    // Each query makes its own connection, which ends when this function returns.
    auto port = root ? Connect(queue.folder + "/port", *root) : nullptr;
    if (!port) return kSpoolDeviceNotConnected;
    const auto request = Utf16LeBytes(name);
    const Io sent = port->Send(request.data(), request.size(), std::chrono::milliseconds(kPortAnswerLimitMs));
    if (sent == Io::TimedOut) return kSpoolTimeout;
    if (sent != Io::Done) return kSpoolDeviceNotConnected;
    std::vector<std::uint8_t> answer;
    if (port->ReceiveAnswer(answer, kPortAnswerLimitMs) != Io::Done) return kSpoolTimeout;
    // Exactly four bytes is a valid answer: a status with no data.
    if (answer.size() < 4) return kSpoolInvalidData;
    const std::uint32_t status = LittleEndian32(answer.data());
    // On any other status the caller's data stays as it was. Status bytes EA 00 00 00 read as 234.
    if (status == kSpoolSuccess) data.assign(answer.begin() + 4, answer.end());
    return status;
  }

  // Guards queues_ and next_.
  std::mutex mutex_;
  std::map<std::uintptr_t, Queue> queues_;
  // Starts at 1 so that the first handle is not null. Numbers are not handed out again after a
  // close, so a stale handle does not reach a newer queue.
  std::uintptr_t next_ = 1;
};

}  // namespace

Spooler& BusSpooler() {
  static BusSpoolerImpl spooler;
  return spooler;
}

}  // namespace platform::vbus
