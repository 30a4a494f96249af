// A DLL loaded by file name for the length of a test, with its exports looked up by
// their plain names.
#pragma once

#include <windows.h>

#include <string>

namespace readers_test {

class LoadedDll {
 public:
  explicit LoadedDll(const wchar_t* name) : module_(LoadLibraryW(name)) {}
  ~LoadedDll() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedDll(const LoadedDll&) = delete;
  LoadedDll& operator=(const LoadedDll&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  FARPROC Find(const std::string& name) const { return GetProcAddress(module_, name.c_str()); }
  template <typename Function>
  Function Get(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(Find(name)));
  }

 private:
  HMODULE module_;
};

}  // namespace readers_test
