// libMarlex.so loaded by file name (MARLEX_PATH) once for the whole test program and never
// unloaded: the library's process-wide state lives as long as the process. Marlex's
// exports share names with Corvex's, so callers name the signatures they need.
#pragma once

#include "StationCall.h"
#include "library_once.h"

namespace readertest {

platform::LoadedLibrary& MarlexLibrary();

template <typename F>
F MarlexExport(const char* name) {
  return ::readertest::ExportOf<F>(MarlexLibrary(), name);
}

// The exports a caller needs to send PSAM APDUs through Marlex beside another library.
struct MarlexPsam {
  using Session = void*;
  Session(STATION_CALL* open)() = MarlexExport<Session(STATION_CALL*)()>("OpenUsb");
  int(STATION_CALL* close)(Session) = MarlexExport<int(STATION_CALL*)(Session)>("CloseUsb");
  int(STATION_CALL* send)(Session, int, const unsigned char*, unsigned char*, unsigned char*) =
      MarlexExport<int(STATION_CALL*)(Session, int, const unsigned char*, unsigned char*,
                                      unsigned char*)>("PSAM_SendData");
};

}  // namespace readertest
