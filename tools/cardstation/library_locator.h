// Finding the station's shared libraries the way an application does: by file name,
// from --lib-dir when given, else beside the tool (or in ../lib of a build tree), else
// through the system's own search.
#pragma once

#include <memory>
#include <string>

#include "platform/library.h"

namespace cardstation {

void SetLibraryDir(const std::string& dir);

// `name` is the library's base name ("Corvex"); the platform's prefix and suffix are
// added, the runtime name (libCorvex.so.2) tried before the development link in each
// place. Null when it cannot be loaded; `error` lists every place looked, with why. A loaded
// library stays loaded until the process ends, as in an application: the libraries keep
// process-wide state that is not meant to be torn down by an unload.
std::shared_ptr<platform::LoadedLibrary> LoadStationLibrary(const std::string& name,
                                                            std::string& error);
// The same from a folder below those places ("zelt" for a second build of a library).
std::shared_ptr<platform::LoadedLibrary> LoadStationLibrary(const std::string& folder,
                                                            const std::string& name,
                                                            std::string& error);

// Looks the export `name` up as `function`; when the library lacks it, `error` says so.
template <typename F>
bool FindExport(platform::LoadedLibrary& library, const char* name, F& function,
                std::string& error) {
  function = reinterpret_cast<F>(library.Find(name));
  if (function == nullptr) error = std::string("the library has no function ") + name;
  return function != nullptr;
}

}  // namespace cardstation
