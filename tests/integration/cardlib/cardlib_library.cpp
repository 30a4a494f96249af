#include "cardlib_library.h"

namespace cardlibtest {

platform::LoadedLibrary& CardlibLibrary() {
  static platform::LoadedLibrary* const library = [] {
    std::string error;
    auto loaded = platform::LoadLibraryByName(CARDLIB_PATH, error);
    if (!loaded) throw std::runtime_error(error);
    return loaded.release();
  }();
  return *library;
}

}  // namespace cardlibtest
