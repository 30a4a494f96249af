// libTALV_Cardlib.so loaded by file name (CARDLIB_PATH) once for the whole test program and
// never unloaded, as an application keeps it.
#pragma once

#include "TALV_Cardlib.h"
#include "library_once.h"

namespace cardlibtest {

platform::LoadedLibrary& CardlibLibrary();

template <typename F>
F CardlibExport(const char* name) {
  return ::readertest::ExportOf<F>(CardlibLibrary(), name);
}

}  // namespace cardlibtest

// TALV(iAppendRec)("EF07", data, 120): the export by name, typed by TALV_Cardlib.h.
#define TALV(name) ::cardlibtest::CardlibExport<decltype(&::name)>(#name)
