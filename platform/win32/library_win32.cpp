#include "platform/library.h"

#include <windows.h>

#include "platform/host.h"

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

// A name with a folder, as a full path: a relative one against the program's folder (where
// a plain name is looked for first too), else against the current folder.
std::string FullPathOf(const std::string& fileName) {
  const bool relative = fileName.size() < 2 || (fileName[1] != ':' && fileName[0] != '\\' &&
                                                 fileName[0] != '/');
  if (relative) {
    const std::string program = HostProgramDirectory();
    if (!program.empty()) {
      const std::string beside = program + fileName;
      if (GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
    }
  }
  char full[MAX_PATH] = {};
  const DWORD length = GetFullPathNameA(fileName.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(full, length) : std::string();
}

}  // namespace

std::unique_ptr<LoadedLibrary> LoadLibraryByName(const std::string& fileName, std::string& error) {
  // A name with a folder is loaded by its full path, and the DLLs it imports are then
  // looked for in that folder first (a library that ships beside its own back end).
  HMODULE module = nullptr;
  const std::string full =
      fileName.find_first_of("\\/") == std::string::npos ? std::string() : FullPathOf(fileName);
  if (!full.empty()) {
    module = LoadLibraryExA(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  } else {
    module = LoadLibraryA(fileName.c_str());
  }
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
