// Loading a shared library at run time by file name and finding its functions by name.
#pragma once

#include <memory>
#include <string>

namespace platform {

class LoadedLibrary {
 public:
  virtual ~LoadedLibrary() = default;  // unloads
  // Address of the named export, or null.
  virtual void* Find(const char* name) = 0;
};

// Null when the library cannot be loaded; `error` then tells why, for a human.
std::unique_ptr<LoadedLibrary> LoadLibraryByName(const std::string& fileName, std::string& error);

}  // namespace platform
