// A DLL loaded by file name for the length of a test, through the platform layer's own
// loader, with its exports looked up by their plain names.
#pragma once

#include <memory>
#include <string>

#include "platform/library.h"

namespace windows_test {

class LoadedDll {
 public:
  explicit LoadedDll(const std::string& name) : library_(platform::LoadLibraryByName(name, error_)) {}

  bool Loaded() const { return library_ != nullptr; }
  const std::string& Error() const { return error_; }
  void* Find(const std::string& name) const {
    return library_ != nullptr ? library_->Find(name.c_str()) : nullptr;
  }
  template <typename Function>
  Function Get(const char* name) const {
    return reinterpret_cast<Function>(Find(name));
  }

 private:
  std::string error_;
  std::unique_ptr<platform::LoadedLibrary> library_;
};

}  // namespace windows_test
