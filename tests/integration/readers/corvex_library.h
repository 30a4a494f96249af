// libCorvex.so loaded by file name (CORVEX_PATH) once for the whole test program and never
// unloaded: the reader link's process-wide state lives as long as the process, as in an
// application.
#pragma once

#include "library_once.h"

namespace readertest {

platform::LoadedLibrary& CorvexLibrary();

template <typename F>
F CorvexExport(const char* name) {
  return ::readertest::ExportOf<F>(CorvexLibrary(), name);
}

}  // namespace readertest

// CORVEX(Beeps)(50): the export by name, typed by the declaration in Corvex.h.
#define CORVEX(name) ::readertest::CorvexExport<decltype(&::name)>(#name)
