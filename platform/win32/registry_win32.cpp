// The registry through advapi32, below HKEY_LOCAL_MACHINE.
#include "platform/registry.h"

#include "backends.h"
#include "vbus.h"

#include <windows.h>

namespace platform {
namespace {

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

class Win32Key final : public RegistryKey {
 public:
  explicit Win32Key(HKEY key) : key_(key) {}
  ~Win32Key() override { RegCloseKey(key_); }
  Win32Key(const Win32Key&) = delete;
  Win32Key& operator=(const Win32Key&) = delete;

  std::unique_ptr<RegistryKey> OpenSubKey(const std::u16string& path) override {
    // For an empty path RegOpenKeyW hands back this very handle, which would then be
    // closed twice; no key is named, so none is opened (as on the bus).
    if (path.empty()) return nullptr;
    HKEY sub = nullptr;
    if (RegOpenKeyW(key_, Wide(path), &sub) != ERROR_SUCCESS) return nullptr;
    return std::make_unique<Win32Key>(sub);
  }

  std::uint32_t QueryValue(const std::u16string& name, std::uint32_t& type, std::uint8_t* data,
                           std::uint32_t& size) override {
    DWORD valueType = 0;
    DWORD valueSize = size;
    const LONG status = RegQueryValueExW(key_, Wide(name), nullptr, &valueType, data, &valueSize);
    type = valueType;
    size = valueSize;
    return static_cast<std::uint32_t>(status);
  }

  bool DeleteValue(const std::u16string& name) override {
    return RegDeleteValueW(key_, Wide(name)) == ERROR_SUCCESS;
  }

 private:
  HKEY key_;
};

class Win32Registry final : public Registry {
 public:
  std::unique_ptr<RegistryKey> OpenLocalMachine(const std::string& path) override {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) return nullptr;
    return std::make_unique<Win32Key>(key);
  }
};

}  // namespace

Registry& SystemRegistry() {
  if (vbus::BusRoot()) return vbus::BusRegistry();
  static Win32Registry registry;
  return registry;
}

}  // namespace platform
