// libMarlex.so loaded by file name (MARLEX_PATH) once for the whole test program and never
// unloaded: the library's process-wide state lives as long as the process. Marlex's
// exports share names with Corvex's, so callers name the signatures they need.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/library.h"

namespace readertest {

platform::LoadedLibrary& MarlexLibrary();

template <typename F>
F MarlexExport(const char* name) {
  auto* f = reinterpret_cast<F>(MarlexLibrary().Find(name));
  if (!f) throw std::runtime_error(std::string("missing export ") + name);
  return f;
}

}  // namespace readertest
