// libSORNCard.so loaded by file name (SORNCARD_PATH) once per process and never unloaded,
// as an application loads it.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/library.h"

namespace sorntest {

platform::LoadedLibrary& SornCardLibrary();

template <typename F>
F SornCardExport(const char* name) {
  auto* f = reinterpret_cast<F>(SornCardLibrary().Find(name));
  if (!f) throw std::runtime_error(std::string("missing export ") + name);
  return f;
}

}  // namespace sorntest

// SORN(iBeep)(50): the export by name, typed by the declaration in SORNCard.h.
#define SORN(name) ::sorntest::SornCardExport<decltype(&::name)>(#name)
