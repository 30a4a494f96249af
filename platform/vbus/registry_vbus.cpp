// The registry on the virtual device bus: one folder per key, one file per value.
#include "platform/registry.h"

#include <cstring>
#include <filesystem>

#include "backends.h"
#include "platform/spooler.h"
#include "registry_vbus.h"
#include "vbus.h"

namespace platform::vbus {
namespace {

using namespace vbus_registry;

// Holds only the folder's path, nothing open: each call goes to the disk again, so a value file
// changed after the key was opened is seen as it is then.
class BusKey final : public RegistryKey {
 public:
  explicit BusKey(std::string folder) : folder_(std::move(folder)) {}

  std::unique_ptr<RegistryKey> OpenSubKey(const std::u16string& path) override {
    const auto folder = SubKeyFolder(folder_, path);
    if (!folder || !IsDirectory(*folder)) return nullptr;
    return std::make_unique<BusKey>(*folder);
  }

  // On entry `size` is the room in `data`, on return the value's full length. A 10-byte value
  // queried with `size` 4 gives kSpoolMoreData, sets `size` to 10 and copies nothing; a null
  // `data` gives the length with kSpoolSuccess. When the value is not found, `type` and `size`
  // keep what they held.
  std::uint32_t QueryValue(const std::u16string& name, std::uint32_t& type, std::uint8_t* data,
                           std::uint32_t& size) override {
    const auto file = ValueFileName(name);
    if (!file) return kSpoolFileNotFound;
    const auto content = ReadFile(folder_ + "/" + *file);
    if (!content) return kSpoolFileNotFound;
    type = kRegBinary;  // the bus keeps no value types
    const std::uint32_t capacity = size;
    size = static_cast<std::uint32_t>(content->size());
    if (data == nullptr) return kSpoolSuccess;
    if (content->size() > capacity) return kSpoolMoreData;
    if (!content->empty()) std::memcpy(data, content->data(), content->size());
    return kSpoolSuccess;
  }

  bool DeleteValue(const std::u16string& name) override {
    const auto file = ValueFileName(name);
    std::error_code error;
    // With an error_code, remove() reports a failure as false rather than throwing; a file that
    // does not exist gives false too.
    return file && std::filesystem::remove(FsPath(folder_ + "/" + *file), error);
  }

 private:
  std::string folder_;
};

class BusRegistryImpl final : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenLocalMachine(const std::string& path) override {
    const auto root = LocalMachineFolder();
    const auto wide = Utf8ToUtf16(path);
    if (!root || !wide) return nullptr;
    // The temporary root key may go at once, as the key returned has its own copy of its path.
    return BusKey(*root).OpenSubKey(*wide);
  }
};

}  // namespace

Registry& BusRegistry() {
  static BusRegistryImpl registry;
  return registry;
}

}  // namespace platform::vbus
