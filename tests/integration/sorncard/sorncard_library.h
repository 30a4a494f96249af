// libSORNCard.so loaded by file name (SORNCARD_PATH) once per process and never unloaded,
// as an application loads it.
#pragma once

#include "library_once.h"

namespace sorntest {

platform::LoadedLibrary& SornCardLibrary();

template <typename F>
F SornCardExport(const char* name) {
  return ::readertest::ExportOf<F>(SornCardLibrary(), name);
}

}  // namespace sorntest

// SORN(iBeep)(50): the export by name, typed by the declaration in SORNCard.h.
#define SORN(name) ::sorntest::SornCardExport<decltype(&::name)>(#name)
