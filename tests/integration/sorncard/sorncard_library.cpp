#include "sorncard_library.h"

#include <memory>

namespace sorntest {

platform::LoadedLibrary& SornCardLibrary() {
  static platform::LoadedLibrary& library = *[] {
    std::string error;
    std::unique_ptr<platform::LoadedLibrary> loaded =
        platform::LoadLibraryByName(SORNCARD_PATH, error);
    if (!loaded) throw std::runtime_error(error);
    return loaded.release();
  }();
  return library;
}

}  // namespace sorntest
