#include "platform/library.h"

#include <windows.h>

namespace platform {
namespace {

class Win32Library final : public LoadedLibrary {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  ~Win32Library() override { FreeLibrary(module_); }
  Win32Library(const Win32Library&) = delete;
  Win32Library& operator=(const Win32Library&) = delete;
  void* Find(const char* name) override {
    return reinterpret_cast<void*>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
};

}  // namespace

std::unique_ptr<LoadedLibrary> LoadLibraryByName(const std::string& fileName, std::string& error) {
  HMODULE module = LoadLibraryA(fileName.c_str());
  if (module == nullptr) {
    error = "cannot load " + fileName + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  return std::make_unique<Win32Library>(module);
}

std::unique_ptr<LoadedLibrary> LoadCompanionLibrary(const void*, const std::string& fileName,
                                                    std::string& error) {
  return LoadLibraryByName(fileName, error);
}

}  // namespace platform
