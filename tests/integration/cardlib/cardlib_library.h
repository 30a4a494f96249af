// libTALV_Cardlib.so loaded by file name (CARDLIB_PATH) once for the whole test program and
// never unloaded, as an application keeps it.
#pragma once

#include <stdexcept>
#include <string>

#include "TALV_Cardlib.h"
#include "platform/library.h"

namespace cardlibtest {

platform::LoadedLibrary& CardlibLibrary();

template <typename F>
F CardlibExport(const char* name) {
  auto* f = reinterpret_cast<F>(CardlibLibrary().Find(name));
  if (!f) throw std::runtime_error(std::string("missing export ") + name);
  return f;
}

}  // namespace cardlibtest

// TALV(iAppendRec)("EF07", data, 120): the export by name, typed by TALV_Cardlib.h.
#define TALV(name) ::cardlibtest::CardlibExport<decltype(&::name)>(#name)
