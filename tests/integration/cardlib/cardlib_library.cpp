/*
 * Loads the library on the first call and returns that same instance afterwards.
 */
#include "cardlib_library.h"

namespace cardlibtest {

platform::LoadedLibrary& CardlibLibrary() {
  static platform::LoadedLibrary& library = ::readertest::LoadForever(CARDLIB_PATH);
  return library;
}

}  // namespace cardlibtest
