/*
 * Loads shared libraries with dlopen and hands each out as an object that looks up symbols and
 * closes the library when destroyed. A companion library is tried first beside the module that
 * holds a given address, then by its file name alone.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <string>

namespace platform {
namespace {

class PosixLibrary final : public LoadedLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  ~PosixLibrary() override { dlclose(handle_); }
  PosixLibrary(const PosixLibrary&) = delete;
  PosixLibrary& operator=(const PosixLibrary&) = delete;
  // A pointer found here must not be used once this object is gone, since dlclose may unmap what
  // it points to.
  void* Find(const char* name) override { return dlsym(handle_, name); }

 private:
  void* handle_;
};

}  // namespace

std::unique_ptr<LoadedLibrary> LoadLibraryByName(const std::string& fileName, std::string& error) {
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "cannot load " + fileName;
    return nullptr;
  }
  return std::make_unique<PosixLibrary>(handle);
}

std::unique_ptr<LoadedLibrary> LoadCompanionLibrary(const void* anchor, const std::string& fileName,
                                                    std::string& error) {
  Dl_info info{};
  if (dladdr(anchor, &info) != 0 && info.dli_fname != nullptr) {
    const std::string self = info.dli_fname;
    const auto slash = self.rfind('/');
    if (slash != std::string::npos) {
      // Kept apart, so `error` is written only when the second try fails too.
      std::string besideError;
      if (auto beside = LoadLibraryByName(self.substr(0, slash + 1) + fileName, besideError)) {
        return beside;
      }
    }
  }
  return LoadLibraryByName(fileName, error);
}

}  // namespace platform
