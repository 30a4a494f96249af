#include "marlex_library.h"

#include "reader_bus.h"

namespace readertest {

platform::LoadedLibrary& MarlexLibrary() {
  static platform::LoadedLibrary& library = *[] {
    BusDir();  // the variable must be set before the library first looks
    std::string error;
    std::unique_ptr<platform::LoadedLibrary> loaded = platform::LoadLibraryByName(MARLEX_PATH, error);
    if (!loaded) throw std::runtime_error(error);
    return loaded.release();
  }();
  return library;
}

}  // namespace readertest
