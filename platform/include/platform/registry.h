// The registry keys the printer library reads or cleans: HKEY_LOCAL_MACHINE only.
// The registry/ folder of the virtual device bus when CARDSTATION_VBUS is set (always on
// Linux); otherwise advapi32 on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// An open key; destroying it closes the key.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // RegOpenKeyW below this key (a path of components separated by '\'). Null on failure
  // and for an empty path.
  virtual std::unique_ptr<RegistryKey> OpenSubKey(const std::u16string& path) = 0;

  // RegQueryValueExW: `size` is the capacity in, the data's size out. Returns the status
  // (234 when the data does not fit, 2 when there is no such value).
  virtual std::uint32_t QueryValue(const std::u16string& name, std::uint32_t& type,
                                   std::uint8_t* data, std::uint32_t& size) = 0;

  // RegDeleteValueW. False when the value could not be deleted.
  virtual bool DeleteValue(const std::u16string& name) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // RegOpenKeyA below HKEY_LOCAL_MACHINE. Null on failure.
  virtual std::unique_ptr<RegistryKey> OpenLocalMachine(const std::string& path) = 0;
};

// The registry of this build.
Registry& SystemRegistry();

}  // namespace platform
