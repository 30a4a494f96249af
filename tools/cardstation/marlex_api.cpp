/*
 * Loads the Marlex library and resolves the four functions the tool calls, handing back either a
 * complete table or nothing with the reason in the caller's error string.
 */
#include "marlex_api.h"

#include "library_locator.h"

namespace cardstation {

std::optional<MarlexApi> LoadMarlex(std::string& error) {
  MarlexApi api{};
  api.library = LoadStationLibrary("Marlex", error);
  if (!api.library) return std::nullopt;
  api.OpenUsb = reinterpret_cast<decltype(api.OpenUsb)>(api.library->Find("OpenUsb"));
  api.CloseUsb = reinterpret_cast<decltype(api.CloseUsb)>(api.library->Find("CloseUsb"));
  api.Beeps = reinterpret_cast<decltype(api.Beeps)>(api.library->Find("Beeps"));
  api.getFirmwareVersion =
      reinterpret_cast<decltype(api.getFirmwareVersion)>(api.library->Find("getFirmwareVersion"));
  // Callers may use each pointer without a null test, so a single missing export rejects the whole
  // table.
  if (!api.OpenUsb || !api.CloseUsb || !api.Beeps || !api.getFirmwareVersion) {
    error = "the Marlex library lacks one of OpenUsb, CloseUsb, Beeps, getFirmwareVersion";
    return std::nullopt;
  }
  return api;
}

}  // namespace cardstation
