/*
 * Looks up the library's exports by name into a table of function pointers, then wraps that table
 * in a move-only session that closes the reader when it ends. Opening runs in a fixed order, load,
 * probe and, if asked for, card scan; a failure at any step sets exitCode and gives nullopt. The
 * remaining functions put result codes into words and detect the option that selects this library.
 */
#include "sorncard_api.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli.h"
#include "library_locator.h"

namespace cardstation {

std::optional<SornCardApi> LoadSornCard(std::string& error) {
  SornCardApi api{};
  api.library = LoadStationLibrary("SORNCard", error);
  if (!api.library) return std::nullopt;
  platform::LoadedLibrary& l = *api.library;
  // The chain stops at the first export not found, so later lookups can't overwrite its error.
  const bool found =
      FindExport(l, "bProbe", api.bProbe, error) && FindExport(l, "iOpen", api.iOpen, error) &&
      FindExport(l, "iClose", api.iClose, error) && FindExport(l, "iBeep", api.iBeep, error) &&
      FindExport(l, "iDevice", api.iDevice, error) &&
      FindExport(l, "iGetLastError", api.iGetLastError, error) &&
      FindExport(l, "iScanCard", api.iScanCard, error) &&
      FindExport(l, "iRead", api.iRead, error) && FindExport(l, "iWrite", api.iWrite, error) &&
      FindExport(l, "iChangePwdEx", api.iChangePwdEx, error) &&
      FindExport(l, "iGetBinanrySting", api.iGetBinanrySting, error) &&
      FindExport(l, "iWriteY", api.iWriteY, error);
  if (!found) return std::nullopt;
  return api;
}

std::optional<SornCardSession> SornCardSession::Open(int& exitCode) {
  std::string error;
  auto api = LoadSornCard(error);
  if (!api) {
    std::fprintf(stderr, "cardstation: %s\n", error.c_str());
    exitCode = kExitNoLibrary;
    return std::nullopt;
  }
  if (api->bProbe() != 1) {
    std::fprintf(stderr, "cardstation: no reader found (SORNCard probe, last open result %s)\n",
                 ResultText(api->iGetLastError()).c_str());
    exitCode = kExitNoReader;
    return std::nullopt;
  }
  return SornCardSession(std::move(*api));
}

std::optional<SornCardSession> SornCardSession::OpenWithCard(int& exitCode) {
  auto session = Open(exitCode);
  if (!session) return std::nullopt;
  const int code = session->api().iScanCard();
  // Returning nullopt here destroys the local session, which closes the reader that Open had
  // found.
  if (code != 0) {
    exitCode = Failed("card scan", code, SornResultText);
    return std::nullopt;
  }
  return session;
}

// Clearing open_ in the source keeps its destructor from calling iClose while the new session
// still uses the reader.
SornCardSession::SornCardSession(SornCardSession&& other) noexcept
    : api_(std::move(other.api_)), open_(std::exchange(other.open_, false)) {}

// The body runs before api_ is destroyed, so the library reference is still held during iClose.
SornCardSession::~SornCardSession() {
  if (open_) api_.iClose();
}

std::string SornResultText(int code) {
  static constexpr KnownResult kKnown[] = {
      {SORNCARD_NO_READER, "no reader selected, or the reader is not open"},
      {SORNCARD_NOT_SUPPORTED, "not supported by this reader"},
      {SORNCARD_OUT_OF_RANGE, "bit range outside the card or the read buffer"},
      {SORNCARD_UNREACHABLE, "the reader cannot be reached"},
      {SORNCARD_MISSING_POINTER, "key or buffer missing"},
      {SORNCARD_PROTECTED, "writes start at bit 128 on this reader (512 on the CH375 reader)"},
      {SORNCARD_HID_ONLY, "only the HID reader offers this"},
  };
  if (auto text = KnownResultText(code, kKnown)) return *text;
  return ResultText(code);
}

bool WantsSornCard(const std::vector<std::string>& words) {
  // A bare "--" ends the options, so "-- --library=sorncard" gives false. Another value doesn't
  // end the search: "--library other --library sorncard" gives true.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--") return false;
    if (words[i] == "--library=sorncard") return true;
    if (words[i] == "--library" && i + 1 < words.size() && words[i + 1] == "sorncard") return true;
  }
  return false;
}

}  // namespace cardstation
