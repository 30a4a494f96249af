// SORNCard's exports, looked up by name in the loaded library, and a probed reader for
// the length of one command.
#pragma once

#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "SORNCard.h"
#include "platform/library.h"

namespace cardstation {

struct SornCardApi {
  std::shared_ptr<platform::LoadedLibrary> library;
  decltype(&::bProbe) bProbe;
  decltype(&::iOpen) iOpen;
  decltype(&::iClose) iClose;
  decltype(&::iBeep) iBeep;
  decltype(&::iDevice) iDevice;
  decltype(&::iGetLastError) iGetLastError;
  decltype(&::iScanCard) iScanCard;
  decltype(&::iRead) iRead;
  decltype(&::iWrite) iWrite;
  decltype(&::iChangePwdEx) iChangePwdEx;
  decltype(&::iGetBinanrySting) iGetBinanrySting;
  decltype(&::iWriteY) iWriteY;
};

// Nullopt when the library cannot be loaded or lacks one of the functions.
std::optional<SornCardApi> LoadSornCard(std::string& error);

// Loads the library and probes for a reader; nullopt with `exitCode` set and a message
// printed when either fails. The reader is closed again when the session ends.
class SornCardSession {
 public:
  static std::optional<SornCardSession> Open(int& exitCode);
  // Open, then the card scan; a failed scan is printed and gives nullopt as well.
  static std::optional<SornCardSession> OpenWithCard(int& exitCode);
  ~SornCardSession();
  SornCardSession(SornCardSession&& other) noexcept;
  SornCardSession& operator=(SornCardSession&&) = delete;
  SornCardSession(const SornCardSession&) = delete;
  SornCardSession& operator=(const SornCardSession&) = delete;

  const SornCardApi& api() const { return api_; }

 private:
  explicit SornCardSession(SornCardApi api) : api_(std::move(api)) {}
  SornCardApi api_;
  bool open_ = true;
};

// "102 (bit range outside the card or the read buffer)" and the like: SORNCard's own
// codes, then the reader's.
std::string SornResultText(int code);

// Whether the words ask for SORNCard (--library sorncard).
bool WantsSornCard(const std::vector<std::string>& words);

}  // namespace cardstation
