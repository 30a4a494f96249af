// The Marlex exports the tool uses, looked up by name in the loaded library.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "StationCall.h"
#include "platform/library.h"

namespace cardstation {

// Marlex shares export names with Corvex, so its header cannot sit beside Corvex.h in one
// program; the signatures are those of Marlex.h.
using MarlexSession = void*;

struct MarlexApi {
  std::shared_ptr<platform::LoadedLibrary> library;
  MarlexSession(STATION_CALL* OpenUsb)(void);
  int(STATION_CALL* CloseUsb)(MarlexSession session);
  int(STATION_CALL* Beeps)(MarlexSession session, int value);
  int(STATION_CALL* getFirmwareVersion)(MarlexSession session, char* text23);
};

std::optional<MarlexApi> LoadMarlex(std::string& error);

}  // namespace cardstation
