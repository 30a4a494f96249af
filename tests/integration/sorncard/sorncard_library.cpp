/*
 * Loads the library on the first call through a function-local static and returns that same
 * reference afterwards.
 */
#include "sorncard_library.h"

namespace sorntest {

platform::LoadedLibrary& SornCardLibrary() {
  static platform::LoadedLibrary& library = ::readertest::LoadForever(SORNCARD_PATH);
  return library;
}

}  // namespace sorntest
