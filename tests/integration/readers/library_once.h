// A library under test loaded by file name once for the whole test program and never
// unloaded, as an application keeps it, and its exports found by name.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/library.h"

namespace readertest {

// The library at `path`, for a function-local static: never released, so the library's
// process-wide state lives as long as the process. Throws the loader's message.
inline platform::LoadedLibrary& LoadForever(const char* path) {
  std::string error;
  std::unique_ptr<platform::LoadedLibrary> loaded = platform::LoadLibraryByName(path, error);
  if (!loaded) throw std::runtime_error(error);
  return *loaded.release();
}

// The export `name` as the function type F; throws when the library lacks it.
template <typename F>
F ExportOf(platform::LoadedLibrary& library, const char* name) {
  auto* f = reinterpret_cast<F>(library.Find(name));
  if (!f) throw std::runtime_error(std::string("missing export ") + name);
  return f;
}

}  // namespace readertest
