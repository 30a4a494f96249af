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

// Loads a library that another library depends on at run time, by its file name. Linux:
// from the folder of the module that contains `anchor` (an address inside the calling
// library) first, then through the system's search. Windows: the plain name through the
// system's own search order.
std::unique_ptr<LoadedLibrary> LoadCompanionLibrary(const void* anchor, const std::string& fileName,
                                                    std::string& error);

}  // namespace platform
