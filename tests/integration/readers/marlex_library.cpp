#include "marlex_library.h"

#include "reader_bus.h"

namespace readertest {

platform::LoadedLibrary& MarlexLibrary() {
  static platform::LoadedLibrary& library = []() -> platform::LoadedLibrary& {
    BusDir();  // the variable must be set before the library first looks
    return LoadForever(MARLEX_PATH);
  }();
  return library;
}

}  // namespace readertest
