// libMarlex.so loaded by file name (MARLEX_PATH) once for the whole test program and never
// unloaded: the library's process-wide state lives as long as the process. Marlex's
// exports share names with Corvex's, so callers name the signatures they need.
#pragma once

#include "library_once.h"

namespace readertest {

platform::LoadedLibrary& MarlexLibrary();

template <typename F>
F MarlexExport(const char* name) {
  return ::readertest::ExportOf<F>(MarlexLibrary(), name);
}

}  // namespace readertest
